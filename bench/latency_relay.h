// The relay: its own port on loopback, whose every connection goes on to the target through a link of a
// set delay and window; in FTP mode also the passive ports that the rewritten 227 and 229 replies name.
// One thread, one event loop, until SIGINT or SIGTERM.
#pragma once

#include "bench/latency_relay_clock.h"
#include "bench/latency_relay_connection.h"
#include "bench/latency_relay_event_loop.h"
#include "bench/latency_relay_listener.h"
#include "bench/latency_relay_socket.h"
#include "bench/latency_relay_stop_signals.h"
#include "bench/latency_relay_totals.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumo::relay {

struct RelaySettings {
    SocketAddress listenAt; // port 0: one the system picks
    SocketAddress target;
    LinkModel link;
    bool ftp = false;
};

class LatencyRelay final : private ConnectionTaker, private PassiveHub {
public:
    explicit LatencyRelay(const RelaySettings& settings) : settings_(settings) {}
    LatencyRelay(const LatencyRelay&) = delete;
    LatencyRelay& operator=(const LatencyRelay&) = delete;

    // Listens and watches for the stop signals.
    bool Start(std::string* error);
    std::uint16_t Port() const { return listener_->Port(); }
    // Relays until a stop signal, then closes everything; false (with the reason) if the loop failed.
    bool Run(std::string* error);
    const RelayTotals& Totals() const { return totals_; }

private:
    // A client that sends PASV again and again without connecting holds no more ports than this.
    static constexpr std::size_t kPassivePortsPerControl = 16;

    void Take(OwnedFd client, const SocketAddress& target, bool passive) override;
    std::optional<std::uint16_t> OpenPassive(const SocketAddress& listenAt, const SocketAddress& target,
                                             const void* owner) override;
    std::optional<TimePoint> NextWake() const;
    void DropOldestPassivePortBeyondLimit(const void* owner);
    void Sweep();

    RelaySettings settings_;
    EventLoop loop_;
    StopSignals stop_;
    std::unique_ptr<ConnectionListener> listener_;
    std::vector<std::unique_ptr<ConnectionListener>> passivePorts_;
    std::vector<std::unique_ptr<RelayedConnection>> connections_;
    RelayTotals totals_;
};

} // namespace lumo::relay
