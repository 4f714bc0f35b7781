#include "tests/support/event_loop_wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QTimer>
#include <memory>

namespace lumo::test {

namespace {

// Wakes a waiting event loop this often, so done() is seen even when no event comes.
constexpr int kWakeIntervalMs = 5;
constexpr int kPostedEventsBoundMs = 15000;

} // namespace

bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    QTimer wake;
    wake.start(kWakeIntervalMs);
    while (!done()) {
        if (deadline.hasExpired())
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

bool HandlePostedEvents() {
    // Posted events are delivered in order: once this one is in, all before it are.
    const auto reached = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [reached] { *reached = true; }, Qt::QueuedConnection);
    return PumpUntil([&] { return *reached; }, kPostedEventsBoundMs);
}

} // namespace lumo::test
