/*
 * Runs pending Qt events within the call, so handlers may re-enter callers.
 */
#include "ui/EventPump.h"

#include <QCoreApplication>

namespace velmora {

void PumpEvents() {
    QCoreApplication::processEvents();
}

} // namespace velmora
