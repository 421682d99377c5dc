#include "platform/ReadAheadReader.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QStringList>
#include <QTimer>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setDesktopFileName(QStringLiteral("velmora"));
    ScanSession session(MakeReadAheadReader(MakeSystemDirReader, AvailableCores()));
    QStringList arguments = QApplication::arguments().mid(1);
    // velmora --open FILE...: the snapshots, once the window is up.
    QStringList snapshots;
    if (!arguments.isEmpty() && arguments.front() == QStringLiteral("--open")) {
        snapshots = arguments.mid(1);
        arguments.clear();
    }
    // Everything after the program name, joined by single spaces.
    MainWindow window(arguments.join(u' '), session);
    window.show();
    if (!snapshots.isEmpty())
        QTimer::singleShot(0, &window, [&window, snapshots] { window.OpenSnapshotFiles(snapshots); });
    return QApplication::exec();
}
