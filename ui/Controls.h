#pragma once

#include "ui/Twips.h"

#include <QRect>
#include <QString>

class QWidget;
class QPushButton;

namespace velmora {

inline QRect TwipsRect(int left, int top, int width, int height) {
    return { TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width), TwipsToPixels(height) };
}

// Tests and assistive tools find a control by its name (objectName and
// accessible description); a screen reader says what a person sees.
void NameControl(QWidget* widget, const char* name, const QString& accessibleName = {});

// A button of the given name at its place; never a default button, so Enter
// presses none.
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, QRect geometry);

// A caption as a person sees it: without its access-key ampersand.
inline QString WithoutAccessKey(QString caption) {
    return caption.remove(u'&');
}

} // namespace velmora
