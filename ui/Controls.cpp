/*
 * Makes buttons and names controls, with each button named through NameControl.
 */
#include "ui/Controls.h"

#include <QPushButton>
#include <QWidget>

namespace velmora {

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, QRect geometry) {
    auto* button = new QPushButton(caption, parent);
    NameControl(button, name, WithoutAccessKey(caption));
    button->setGeometry(geometry);
    // Inside a QDialog a push button is auto-default unless told otherwise, and Enter would press
    // it.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

void NameControl(QWidget* widget, const char* name, const QString& accessibleName) {
    widget->setObjectName(QString::fromLatin1(name));
    widget->setAccessibleDescription(QString::fromLatin1(name));
    // An empty name leaves the widget's accessible name as it was.
    if (!accessibleName.isEmpty())
        widget->setAccessibleName(accessibleName);
}

} // namespace velmora
