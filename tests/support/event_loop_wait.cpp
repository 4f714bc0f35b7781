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
// A chain of posted notifications is short; more rounds than this means something posts without end.
constexpr int kMaxSettleRounds = 20;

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

bool HandleEventsUntilSettled(const std::function<std::size_t()>& progress) {
    for (int round = 0; round < kMaxSettleRounds; ++round) {
        const std::size_t before = progress();
        if (!HandlePostedEvents())
            return false;
        if (progress() == before)
            return true;
    }
    return false;
}

bool PumpPastTimer(int intervalMs, const std::function<std::size_t()>& progress) {
    // A coarse timer may fire up to 5 % late.
    const int laterMs = intervalMs + intervalMs / 20 + 1;
    QTimer later;
    later.setTimerType(Qt::PreciseTimer);
    later.setSingleShot(true);
    bool fired = false;
    QObject::connect(&later, &QTimer::timeout, [&] { fired = true; });
    later.start(laterMs);
    return PumpUntil([&] { return fired; }, laterMs + kPostedEventsBoundMs) &&
           HandleEventsUntilSettled(progress);
}

} // namespace lumo::test
