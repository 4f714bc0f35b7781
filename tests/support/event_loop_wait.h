// Runs Qt's event loop on the calling thread for tests that drive the engine: until a condition holds, until
// what is already posted has been handled, or until a timer under test has had its turn. Nothing here waits
// for a fixed time.
#pragma once

#include <cstddef>
#include <functional>

namespace lumo::test {

// Processes events until done() is true (checked after every batch of events) or `timeoutMs` has passed.
// Returns done() at the end.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs);

// Handles every event posted before the call (the engine's own notifications among them); events that
// those post in turn may still be waiting. False only if the loop could not get through them in a
// generous time.
bool HandlePostedEvents();

// To see that nothing more happens: handles what is posted and what the sockets have ready, round after
// round, until a round leaves `progress()` (what the test counts: notifications, bytes) as it was. False if
// it still changes after many rounds.
bool HandleEventsUntilSettled(const std::function<std::size_t()>& progress);

// To see that a timer of `intervalMs` started before the call does not fire: runs the loop until a precise
// timer started now, longer by more than a coarse timer's leeway, has fired, then settles as above. Qt fires
// the timers that are due in the order they fall due, so however late the loop turns, the earlier one had
// its turn. Exact for a timer's first period; a periodic timer whose tick came late falls due later again,
// so on a loaded machine a fault may go unseen, but nothing fails that holds.
bool PumpPastTimer(int intervalMs, const std::function<std::size_t()>& progress);

} // namespace lumo::test
