/*
 * Replaces the global operator new and delete, adding to one shared atomic total only on threads
 * whose thread-local flag is set.
 */
#include "tests/support/counted_allocations.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> allocations{0};
thread_local bool countedThread = false;
} // namespace

namespace lumo::test {

void CountAllocationsOnThisThread() {
    countedThread = true;
}

bool AllocationsCountedOnThisThread() {
    return countedThread;
}

long CountedAllocations() {
    return allocations;
}

} // namespace lumo::test

void* operator new(std::size_t size) {
    if (countedThread)
        ++allocations;
    // malloc(0) may return null, which would look like exhaustion here, so one byte is requested.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
