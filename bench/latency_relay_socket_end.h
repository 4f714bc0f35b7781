// One socket of a relayed connection and what the event loop last said of it.
#pragma once

#include "bench/latency_relay_event_loop.h"
#include "bench/latency_relay_socket.h"

#include <cstdint>
#include <sys/epoll.h>

namespace lumo::relay {

struct SocketEnd final : Watcher {
    OwnedFd fd;
    // Set by the loop's events, cleared by a call that meets EAGAIN (the loop is edge-triggered).
    bool readable = false;
    bool writable = false;
    // Its connect has finished: bytes and the end of the stream may go to it.
    bool connected = false;

    void OnReady(std::uint32_t events) override {
        // A hang-up or an error is heard by the next read or write.
        if (events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR))
            readable = true;
        if (events & (EPOLLOUT | EPOLLHUP | EPOLLERR))
            writable = true;
    }
};

} // namespace lumo::relay
