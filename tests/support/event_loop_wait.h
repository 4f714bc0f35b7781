// Runs Qt's event loop on the calling thread until a condition holds, for tests that drive the engine.
#pragma once

#include <functional>

namespace lumo::test {

// Processes events until done() is true (checked after every batch of events) or `timeoutMs` has passed.
// Returns done() at the end.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs);

} // namespace lumo::test
