#include "tests/support/event_loop_wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

namespace lumo::test {

namespace {

// Wakes a waiting event loop this often, so done() is seen even when no event comes.
constexpr int kWakeIntervalMs = 5;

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

} // namespace lumo::test
