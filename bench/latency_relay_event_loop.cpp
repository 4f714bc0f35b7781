/*
 * Wraps one epoll instance: Open creates it and must come first, Watch stores the watcher's
 * pointer with its descriptor, and each Turn waits once and calls the watchers reported ready.
 */
#include "bench/latency_relay_event_loop.h"

#include <cerrno>
#include <cstring>

namespace lumo::relay {
namespace {

// Rounded up: a wake never comes before its time.
int TimeoutMs(std::optional<TimePoint> wake) {
    // For epoll_wait, -1 blocks until an event and 0 returns at once. With 0.2 ms left the result
    // is 1, since 0 would make the caller spin until the time came.
    if (!wake)
        return -1;
    const Duration left = *wake - Clock::now();
    if (left <= Duration::zero())
        return 0;
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

} // namespace

bool EventLoop::Open(std::string* error) {
    epoll_.Reset(::epoll_create1(EPOLL_CLOEXEC));
    if (!epoll_.Valid()) {
        *error = std::string("epoll_create1: ") + std::strerror(errno);
        return false;
    }
    return true;
}

bool EventLoop::Watch(int fd, Watcher& watcher) {
    epoll_event event{};
    event.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    event.data.ptr = &watcher;
    return ::epoll_ctl(epoll_.Get(), EPOLL_CTL_ADD, fd, &event) == 0;
}

bool EventLoop::Turn(std::optional<TimePoint> wake, std::string* error) {
    const int count =
        ::epoll_wait(epoll_.Get(), events_.data(), static_cast<int>(events_.size()), TimeoutMs(wake));
    if (count < 0) {
        // A signal is no failure: the caller just turns again, with a fresh wake time if it has
        // one.
        if (errno == EINTR)
            return true;
        *error = std::string("epoll_wait: ") + std::strerror(errno);
        return false;
    }
    // A watcher destroyed during this loop must have no later entry in the batch, as its pointer
    // would be called.
    for (int i = 0; i < count; ++i)
        static_cast<Watcher*>(events_[static_cast<std::size_t>(i)].data.ptr)
            ->OnReady(events_[static_cast<std::size_t>(i)].events);
    return true;
}

} // namespace lumo::relay
