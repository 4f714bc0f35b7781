// A listening socket of the relay: each connection it accepts is handed on with the target it goes to.
// The relay's own port stays open; a passive port takes one connection, as a server's passive port does.
#pragma once

#include "bench/latency_relay_event_loop.h"
#include "bench/latency_relay_socket.h"

#include <cstdint>

namespace lumo::relay {

class ConnectionTaker {
public:
    virtual void Take(OwnedFd client, const SocketAddress& target, bool passive) = 0;

protected:
    ~ConnectionTaker() = default;
};

class ConnectionListener final : public Watcher {
public:
    // `owner`: the control connection a passive port serves (null for the relay's own port).
    ConnectionListener(OwnedFd listener, const SocketAddress& target, const void* owner,
                       ConnectionTaker& taker);
    ConnectionListener(const ConnectionListener&) = delete;
    ConnectionListener& operator=(const ConnectionListener&) = delete;

    bool Watch(EventLoop& loop) { return loop.Watch(listener_.Get(), *this); }
    void OnReady(std::uint32_t events) override;

    std::uint16_t Port() const { return port_; }
    const SocketAddress& Target() const { return target_; }
    const void* Owner() const { return owner_; }
    bool Passive() const { return owner_ != nullptr; }
    // A passive port that has taken its connection.
    bool Used() const { return !listener_.Valid(); }

private:
    OwnedFd listener_;
    std::uint16_t port_;
    SocketAddress target_;
    const void* owner_;
    ConnectionTaker& taker_;
};

} // namespace lumo::relay
