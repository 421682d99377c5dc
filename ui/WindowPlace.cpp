#include "ui/WindowPlace.h"

#include "platform/SettingsStore.h"

#include <QByteArray>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace velmora {

namespace {

constexpr const char* kApplication = "Velmora";

} // namespace

void PlaceWindow(QWidget& window, const char* section, QSize size, const QWidget* main) {
    const std::optional<std::string> geometry = ReadSetting(kApplication, section, "Geometry");
    if (geometry && window.restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(*geometry))))
        return;
    window.resize(size);
    if (!main)
        return;
    const QRect screen = main->screen()->availableGeometry();
    QPoint at = main->frameGeometry().topRight() + QPoint(8, 0);
    if (at.x() + window.width() > screen.right())
        at.setX(std::max(screen.left(), screen.right() - window.width()));
    window.move(at);
}

void KeepPlace(const QWidget& window, const char* section) {
    // A place not kept costs nothing worth a message.
    (void)WriteSettings(kApplication, section, { { "Geometry", window.saveGeometry().toBase64().toStdString() } });
}

} // namespace velmora
