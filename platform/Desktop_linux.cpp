/*
 * Carries out the item commands' desktop requests through Qt, the session bus and the C library,
 * behind the Desktop interface. Programs are launched detached and the file manager is messaged
 * without waiting, so success there means the request went out, not that it had its effect. Paths
 * and arguments arrive as byte strings and are decoded by the locale where Qt needs them, while
 * directory calls take the bytes as they are.
 */
#include "platform/Desktop.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <cerrno>
#include <cstdlib>
#include <unistd.h>

namespace velmora {

namespace {

QString Local(const std::string& bytes) {
    return QString::fromLocal8Bit(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

class LinuxDesktop final : public Desktop {
public:
    Result<void> Start(const std::string& program, const std::vector<std::string>& arguments) override {
        QStringList list;
        for (const std::string& argument : arguments)
            list.push_back(Local(argument));
        QProcess process;
        process.setProgram(Local(program));
        process.setArguments(list);
        // Detached, the program outlives this local QProcess, whose destructor would kill a child
        // started the ordinary way.
        if (process.startDetached())
            return {};
        // QProcess keeps the errno to itself: its words are the reason.
        return Failure::Said(process.errorString().toLocal8Bit().toStdString(), program);
    }

    bool ShowInFileManager(const std::string& url) override {
        const QString service = QStringLiteral("org.freedesktop.FileManager1");
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            return false;
        QDBusConnectionInterface* names = bus.interface();
        // A file manager that is not running still counts if the bus can start it on demand. The
        // null test comes first because interface() may give no object.
        const bool available = names
            && (names->isServiceRegistered(service).value()
                || names->activatableServiceNames().value().contains(service));
        if (!available)
            return false;
        QDBusMessage call = QDBusMessage::createMethodCall(
            service, QStringLiteral("/org/freedesktop/FileManager1"), service, QStringLiteral("ShowItems"));
        call << QStringList { QString::fromLatin1(url.c_str()) } << QString();
        // Not waited for: the file manager may take its time to start.
        return bus.send(call);
    }

    // The working directory belongs to the whole process, so relative paths on every thread
    // resolve from the new one afterwards.
    Result<void> ChangeDirectory(const std::string& path) override {
        if (chdir(path.c_str()) == 0)
            return {};
        return Failure::System(errno, path, "entering");
    }

    std::string CurrentDirectory() override {
        std::string buffer(4096, '\0');
        while (!getcwd(buffer.data(), buffer.size())) {
            if (errno != ERANGE)
                return {};
            // ERANGE means the path did not fit: 4096 bytes become 8192, then 16384, until it
            // does.
            buffer.resize(buffer.size() * 2);
        }
        // Going through c_str() ends the result at the first NUL, dropping the buffer's unused
        // tail.
        return buffer.c_str();
    }

    std::string Environment(const char* name) override {
        const char* value = std::getenv(name);
        return value ? value : "";
    }

    bool HasProgram(const std::string& name) override { return !QStandardPaths::findExecutable(Local(name)).isEmpty(); }
};

} // namespace

std::unique_ptr<Desktop> MakeSystemDesktop() {
    return std::make_unique<LinuxDesktop>();
}

} // namespace velmora
