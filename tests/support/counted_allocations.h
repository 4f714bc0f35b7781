// Counts what the global operator new hands out, on the threads that ask for it: linking this in replaces
// operator new and delete for the whole test binary. A test counts on its own thread only, so the servers
// and peers it runs on threads of their own do not blur the figure.
#pragma once

namespace lumo::test {

// Call during static initialisation (which runs on the main thread) or at the start of a thread.
void CountAllocationsOnThisThread();
bool AllocationsCountedOnThisThread();
// Allocations through operator new on counted threads since the program started.
long CountedAllocations();

} // namespace lumo::test
