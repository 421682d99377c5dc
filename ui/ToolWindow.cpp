#include "ui/ToolWindow.h"

#include "ui/WindowPlace.h"

#include <QHideEvent>

namespace velmora {

ToolWindow::ToolWindow(const char* section, QWidget* parent)
    : QMainWindow(parent, Qt::Window)
    , m_section(section) { }

void ToolWindow::Place(QSize size) {
    PlaceWindow(*this, m_section, size, parentWidget());
}

void ToolWindow::SaveGeometry() {
    KeepPlace(*this, m_section);
}

void ToolWindow::hideEvent(QHideEvent* event) {
    QMainWindow::hideEvent(event);
    // Minimised, by itself or with the main window, it is still open.
    if (event->spontaneous())
        return;
    SaveGeometry();
    emit Hidden();
}

} // namespace velmora
