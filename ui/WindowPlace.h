#pragma once

#include <QSize>

class QWidget;

namespace velmora {

// A top-level window of the program beside the main window: its size and
// place kept in the settings under section, key Geometry.
// Puts window where it was last, else at size beside (or over the right of) main.
void PlaceWindow(QWidget& window, const char* section, QSize size, const QWidget* main);
// A place not kept is no loss worth a message: the window opens at its default.
void KeepPlace(const QWidget& window, const char* section);

} // namespace velmora
