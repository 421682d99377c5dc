#include "platform/SettingsStore.h"

#include <QSettings>
#include <QStandardPaths>
#include <QStringList>

namespace {

QString ToQString(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Opened anew for every access, so the location follows XDG_CONFIG_HOME as it
// is at that moment.
QString SettingsFile(std::string_view application) {
    const QString app = ToQString(application);
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u'/' + app + u'/' + app
        + QStringLiteral(".conf");
}

} // namespace

std::optional<std::string> ReadSetting(std::string_view application, std::string_view section, std::string_view key) {
    QSettings settings(SettingsFile(application), QSettings::IniFormat);
    settings.beginGroup(ToQString(section));
    const QVariant value = settings.value(ToQString(key));
    if (!value.isValid())
        return std::nullopt;
    // An unquoted text with commas (a decimal comma typed by hand) comes back
    // as a list; put it together again.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(u',').toStdString();
    return value.toString().toStdString();
}

bool WriteSettings(std::string_view application, std::string_view section,
    const std::vector<std::pair<std::string, std::string>>& values) {
    QSettings settings(SettingsFile(application), QSettings::IniFormat);
    if (!settings.isWritable())
        return false;
    settings.beginGroup(ToQString(section));
    for (const auto& [key, value] : values)
        settings.setValue(ToQString(key), ToQString(value));
    settings.endGroup();
    settings.sync();
    return settings.status() == QSettings::NoError;
}
