// Runs Qt's event loop on the calling thread for tests that drive the engine: until a condition holds, or
// until what is already posted has been handled. Nothing here waits for a fixed time.
#pragma once

#include <functional>

namespace lumo::test {

// Processes events until done() is true (checked after every batch of events) or `timeoutMs` has passed.
// Returns done() at the end.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs);

// Handles every event posted before the call (the engine's own notifications among them); events that
// those post in turn may still be waiting. False only if the loop could not get through them in a
// generous time.
bool HandlePostedEvents();

} // namespace lumo::test
