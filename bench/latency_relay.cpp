/*
 * Runs the relay on one thread: Start opens the loop, the stop signals and the main port, and Run
 * then alternates between waiting for events and pumping the connections. Listeners hand new
 * clients to Take, and a control connection comes back through OpenPassive for an extra port. Both
 * add to the lists that Sweep thins out at the end of each turn.
 */
#include "bench/latency_relay.h"

#include <algorithm>
#include <cstdio>

namespace lumo::relay {

bool LatencyRelay::Start(std::string* error) {
    if (!loop_.Open(error) || !stop_.Start(loop_, error))
        return false;
    OwnedFd fd = ListenOn(settings_.listenAt, error);
    if (!fd.Valid())
        return false;
    listener_ = std::make_unique<ConnectionListener>(std::move(fd), settings_.target, nullptr,
                                                     static_cast<ConnectionTaker&>(*this));
    if (!listener_->Watch(loop_)) {
        *error = "cannot watch the relay's port";
        return false;
    }
    return true;
}

bool LatencyRelay::Run(std::string* error) {
    bool ok = true;
    while (ok && !stop_.Requested()) {
        // Delayed bytes and resets fall due by the clock, with no socket event to announce them,
        // so the wait is given the earliest such time.
        ok = loop_.Turn(NextWake(), error);
        // Pumping can lead into OpenPassive, which itself adds to passivePorts_ and not to
        // connections_, the list being walked here.
        for (const std::unique_ptr<RelayedConnection>& connection : connections_)
            connection->Pump();
        Sweep();
    }
    connections_.clear();
    passivePorts_.clear();
    listener_.reset();
    return ok;
}

void LatencyRelay::Take(OwnedFd client, const SocketAddress& target, bool passive) {
    ++totals_.connections;
    if (passive)
        ++totals_.dataConnections;
    // Only a control connection in FTP mode gets the hub; file data must not be searched for
    // passive replies.
    PassiveHub* const hub = settings_.ftp && !passive ? this : nullptr;
    connections_.push_back(
        std::make_unique<RelayedConnection>(loop_, std::move(client), target, settings_.link, totals_, hub));
}

std::optional<std::uint16_t> LatencyRelay::OpenPassive(const SocketAddress& listenAt,
                                                       const SocketAddress& target, const void* owner) {
    // Room is made before the new port is added: with 16 open for this owner, its oldest goes and
    // the new one is the sixteenth again.
    DropOldestPassivePortBeyondLimit(owner);
    std::string error;
    OwnedFd fd = ListenOn(listenAt, &error);
    if (!fd.Valid()) {
        std::fprintf(stderr, "latency-relay: a passive reply passes unchanged: %s\n", error.c_str());
        return std::nullopt;
    }
    auto port = std::make_unique<ConnectionListener>(std::move(fd), target, owner,
                                                     static_cast<ConnectionTaker&>(*this));
    if (!port->Watch(loop_))
        return std::nullopt;
    passivePorts_.push_back(std::move(port));
    return passivePorts_.back()->Port();
}

std::optional<TimePoint> LatencyRelay::NextWake() const {
    std::optional<TimePoint> wake;
    for (const std::unique_ptr<RelayedConnection>& connection : connections_)
        wake = EarlierOf(wake, connection->NextWake());
    return wake;
}

void LatencyRelay::DropOldestPassivePortBeyondLimit(const void* owner) {
    const auto owned = [owner](const std::unique_ptr<ConnectionListener>& port) {
        return port->Owner() == owner;
    };
    // New ports are appended and erasing keeps the order, so the first match is the owner's
    // oldest.
    if (static_cast<std::size_t>(std::count_if(passivePorts_.begin(), passivePorts_.end(), owned)) >=
        kPassivePortsPerControl)
        passivePorts_.erase(std::find_if(passivePorts_.begin(), passivePorts_.end(), owned));
}

void LatencyRelay::Sweep() {
    std::erase_if(passivePorts_,
                  [](const std::unique_ptr<ConnectionListener>& port) { return port->Used(); });
    for (const std::unique_ptr<RelayedConnection>& connection : connections_) {
        if (!connection->Over())
            continue;
        // The ports must go before their connection does. The owner is known only by its address,
        // which a later connection could be given again, and it would then inherit these ports.
        std::erase_if(passivePorts_, [&connection](const std::unique_ptr<ConnectionListener>& port) {
            return port->Owner() == connection.get();
        });
    }
    std::erase_if(connections_,
                  [](const std::unique_ptr<RelayedConnection>& connection) { return connection->Over(); });
}

} // namespace lumo::relay
