#include "ui/EventPump.h"

#include <QCoreApplication>

void PumpEvents() {
    QCoreApplication::processEvents();
}
