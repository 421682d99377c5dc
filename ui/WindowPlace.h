#pragma once

#include <QRect>
#include <QSize>

class QWidget;

namespace velmora {

// A top-level window of the program beside the main window: its size and
// place kept in the settings under section, key Geometry.
// Puts window where it was last, unless that is on no screen now; else at
// size beside main as PlaceBeside puts it.
void PlaceWindow(QWidget& window, const char* section, QSize size, const QWidget* main);
// A place not kept is no loss worth a message: the window opens at its default.
void KeepPlace(const QWidget& window, const char* section);

// Where a window whose frame is of that size goes beside the main window's
// frame, within the screen's available geometry: on the right where it fits,
// else on the left where it fits, else on the side with more room, as
// narrow as that room when that leaves it half its width; never larger than
// the screen, its top level with the main window's where the screen allows.
QRect PlaceBeside(const QRect& main, const QRect& screen, QSize frame);

} // namespace velmora
