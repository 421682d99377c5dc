#include "platform/SettingsStore.h"

#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>

#include <cerrno>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace velmora {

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

// QSettings keeps the errno to itself: asked again here, step by step, as
// it makes the folders and writes the file.
Failure WhyNotWritten(const std::string& file) {
    const std::size_t name = file.rfind('/');
    for (std::size_t at = file.find('/', 1); at != std::string::npos && at <= name; at = file.find('/', at + 1)) {
        const std::string folder = file.substr(0, at);
        struct stat st { };
        if (stat(folder.c_str(), &st) != 0 && (errno != ENOENT || mkdir(folder.c_str(), 0700) != 0))
            return Failure::System(errno, file, "writing");
        if (stat(folder.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
            return Failure::System(ENOTDIR, file, "writing");
    }
    const std::string folder = file.substr(0, name == 0 ? 1 : name);
    if (access(folder.c_str(), W_OK) != 0 || (access(file.c_str(), F_OK) == 0 && access(file.c_str(), W_OK) != 0))
        return Failure::System(errno, file, "writing");
    struct statvfs fs { };
    if (statvfs(folder.c_str(), &fs) == 0 && fs.f_bavail == 0)
        return Failure::System(ENOSPC, file, "writing");
    return Failure::Said("it could not be written whole", file);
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

Result<void> WriteSettings(std::string_view application, std::string_view section,
    const std::vector<std::pair<std::string, std::string>>& values) {
    const QString file = SettingsFile(application);
    QSettings settings(file, QSettings::IniFormat);
    if (settings.isWritable()) {
        settings.beginGroup(ToQString(section));
        for (const auto& [key, value] : values)
            settings.setValue(ToQString(key), ToQString(value));
        settings.endGroup();
        settings.sync();
        if (settings.status() == QSettings::NoError)
            return {};
    }
    return WhyNotWritten(QFile::encodeName(file).toStdString());
}

} // namespace velmora
