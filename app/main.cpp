/*
 * Starts the program: options that only print are answered first, then the Qt application, the
 * scan session and the main window are set up and the event loop runs. The arguments are looked at
 * twice, raw and again after Qt has taken out its own options. What is left becomes the window's
 * start text or, after --open, a list of snapshots handed to the window once the loop runs.
 */
#include "platform/Cpu.h"
#include "readahead/ReadAheadReader.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QStringList>
#include <QTimer>

#include <cstdio>
#include <optional>
#include <string>

namespace velmora {
namespace {

constexpr const char* kUsage = "usage: velmora [--] [START...]\n"
                               "       velmora --open FILE...\n"
                               "       velmora --help | --version\n";

constexpr const char* kHelp = "Shows how much disk space directory trees take.\n"
                              "\n"
                              "  START...        the start directory, the arguments joined by spaces;\n"
                              "                  several separated by semicolons (default /)\n"
                              "  --open FILE...  open exports of velmora-scan, ncdu -o or gdu -o\n"
                              "  --              what follows is the start directory, even if it begins with -\n"
                              "  -h, --help      show this help\n"
                              "  --version       show the version\n";

int Printed(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    // Output is buffered, so a full disk may show only at the flush; a failed write gives exit
    // status 1.
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

// The exit status when the first argument is an option that opens no window.
// Anything else, other options too, is the start text as typed.
std::optional<int> NoWindow(const char* first) {
    const std::string option = first;
    if (option == "--help" || option == "-h")
        return Printed(std::string(kUsage) + "\n" + kHelp);
    if (option == "--version")
        return Printed("velmora " VELMORA_VERSION "\n");
    return std::nullopt;
}

} // namespace

} // namespace velmora

using namespace velmora;

int main(int argc, char** argv) {
    // Before the application: help needs no display.
    if (const std::optional<int> status = NoWindow(argc > 1 ? argv[1] : ""))
        return *status;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setDesktopFileName(QStringLiteral("io.github.velmora.Velmora"));
    QStringList arguments = QApplication::arguments().mid(1);
    if (!arguments.isEmpty()) {
        // Qt removes the options it knows, so in "velmora -style fusion --help" the help option
        // comes first only now.
        if (const std::optional<int> status = NoWindow(arguments.front().toLocal8Bit().constData()))
            return *status;
    }
    // Declared before the window, so it is destroyed after the window that is given it.
    ScanSession session(MakeReadAheadReader(MakeSystemDirReader, AvailableCores()));
    // velmora --open FILE...: the snapshots, once the window is up.
    QStringList snapshots;
    if (!arguments.isEmpty() && arguments.front() == QStringLiteral("--open")) {
        snapshots = arguments.mid(1);
        arguments.clear();
    } else if (!arguments.isEmpty() && arguments.front() == QStringLiteral("--")) {
        // Only the first "--" goes: "velmora -- -a b" starts with "-a b".
        arguments.removeFirst();
    }
    // Everything after the program name, joined by single spaces.
    MainWindow window(arguments.join(u' '), session);
    window.show();
    // A zero timer fires from the event loop, so this waits until exec() runs; the list is
    // captured by copy.
    if (!snapshots.isEmpty())
        QTimer::singleShot(0, &window, [&window, snapshots] { window.OpenSnapshotFiles(snapshots); });
    return QApplication::exec();
}
