/*
 * Drives Qt's processEvents on the calling thread, so handlers can re-enter callers before these
 * return.
 */
#include "net/event_pump.h"

#include <QCoreApplication>
#include <QEventLoop>

namespace lumo {

void PumpEventsOnce() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void PumpEventsUntilSomethingHappens() {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

} // namespace lumo
