#include "ui/WindowPlace.h"

#include "platform/SettingsStore.h"

#include <QByteArray>
#include <QDataStream>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace velmora {

namespace {

constexpr const char* kApplication = "Velmora";
// Between the main window's frame and the window beside it.
constexpr int kGap = 8;
// A kept place is restored only where this much of its frame is on a screen.
constexpr int kGrip = 48;

// The frame a kept geometry puts the window in, from the toolkit's saved
// form: its marker, its version, then the frame.
std::optional<QRect> KeptFrame(const QByteArray& kept) {
    QDataStream stream(kept);
    stream.setVersion(QDataStream::Qt_4_0);
    quint32 marker = 0;
    quint16 major = 0;
    quint16 minor = 0;
    QRect frame;
    stream >> marker >> major >> minor >> frame;
    if (stream.status() != QDataStream::Ok || marker != 0x1D9D0CB || !frame.isValid())
        return std::nullopt;
    return frame;
}

bool OnSomeScreen(const QRect& frame) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    return std::any_of(screens.begin(), screens.end(), [&](const QScreen* screen) {
        const QRect shared = frame.intersected(screen->availableGeometry());
        return shared.width() >= std::min(kGrip, frame.width()) && shared.height() >= std::min(kGrip, frame.height());
    });
}

} // namespace

QRect PlaceBeside(const QRect& main, const QRect& screen, QSize frame) {
    const int roomRight = screen.right() - main.right() - kGap;
    const int roomLeft = main.left() - screen.left() - kGap;
    QRect placed(QPoint(), frame.boundedTo(screen.size()));
    const bool right = roomRight >= frame.width() || (roomLeft < frame.width() && roomRight >= roomLeft);
    // Narrowed to the room beside when that leaves it at least half its
    // width; else it keeps its width and covers the least of the main window.
    const int room = right ? roomRight : roomLeft;
    if (room < placed.width() && 2 * room >= placed.width())
        placed.setWidth(room);
    placed.moveLeft(right ? main.right() + 1 + kGap : main.left() - kGap - placed.width());
    placed.moveTop(main.top());
    placed.moveLeft(std::clamp(placed.left(), screen.left(), screen.right() + 1 - placed.width()));
    placed.moveTop(std::clamp(placed.top(), screen.top(), screen.bottom() + 1 - placed.height()));
    return placed;
}

void PlaceWindow(QWidget& window, const char* section, QSize size, const QWidget* main) {
    const std::optional<std::string> geometry = ReadSetting(kApplication, section, "Geometry");
    if (geometry) {
        const QByteArray kept = QByteArray::fromBase64(QByteArray::fromStdString(*geometry));
        // One left on a screen no longer there opens as if none were kept.
        if (const std::optional<QRect> frame = KeptFrame(kept); frame && OnSomeScreen(*frame))
            if (window.restoreGeometry(kept))
                return;
    }
    window.resize(size);
    if (!main)
        return;
    // Its frame not yet known, it is taken to be as thick as the main window's.
    const QRect outer = main->frameGeometry();
    const QRect inner = main->geometry();
    const QSize margins(outer.width() - inner.width(), outer.height() - inner.height());
    const QRect screen = main->screen()->availableGeometry();
    const QRect placed = PlaceBeside(outer, screen, size + margins);
    window.resize((placed.size() - margins).expandedTo(window.minimumSizeHint()));
    window.move(placed.topLeft());
}

void KeepPlace(const QWidget& window, const char* section) {
    // A place not kept costs nothing worth a message.
    (void)WriteSettings(kApplication, section, { { "Geometry", window.saveGeometry().toBase64().toStdString() } });
}

} // namespace velmora
