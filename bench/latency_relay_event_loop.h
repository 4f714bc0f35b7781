// The relay's one event loop: epoll, edge-triggered, every descriptor watched for reading and writing at
// once, so that nothing is re-armed on the forwarding path; a watcher keeps what it heard until a call of
// its own meets EAGAIN.
#pragma once

#include "bench/latency_relay_clock.h"
#include "bench/latency_relay_socket.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/epoll.h>

namespace lumo::relay {

class Watcher {
public:
    virtual void OnReady(std::uint32_t events) = 0;

protected:
    ~Watcher() = default;
};

class EventLoop {
public:
    bool Open(std::string* error);
    // The watcher must outlive the descriptor's registration; closing the descriptor ends it.
    bool Watch(int fd, Watcher& watcher);
    // Waits for events until `wake` (without one: until an event) and hands each to its watcher.
    bool Turn(std::optional<TimePoint> wake, std::string* error);

private:
    static constexpr std::size_t kEventsPerTurn = 64;

    OwnedFd epoll_;
    std::array<epoll_event, kEventsPerTurn> events_{};
};

} // namespace lumo::relay
