// SIGINT and SIGTERM as events of the loop (a signalfd), so the relay ends between two turns, with every
// socket closed and its totals told.
#pragma once

#include "bench/latency_relay_event_loop.h"
#include "bench/latency_relay_socket.h"

#include <cstdint>
#include <string>

namespace lumo::relay {

class StopSignals final : public Watcher {
public:
    // Blocks the two signals for the process (call it before any thread starts) and watches for them.
    bool Start(EventLoop& loop, std::string* error);
    bool Requested() const { return requested_; }
    void OnReady(std::uint32_t events) override;

private:
    OwnedFd signals_;
    bool requested_ = false;
};

} // namespace lumo::relay
