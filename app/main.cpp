#include "platform/ReadAheadReader.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QStringList>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setDesktopFileName(QStringLiteral("velmora"));
    ScanSession session(MakeReadAheadReader(MakeSystemDirReader, AvailableCores()));
    // Everything after the program name, joined by single spaces.
    MainWindow window(QApplication::arguments().mid(1).join(u' '), session);
    window.show();
    return QApplication::exec();
}
