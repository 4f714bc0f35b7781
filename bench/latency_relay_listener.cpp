/*
 * Accepts connections when the loop reports the socket ready and hands each to the taker; a
 * passive port closes its socket after the first, which ends the loop.
 */
#include "bench/latency_relay_listener.h"

namespace lumo::relay {

ConnectionListener::ConnectionListener(OwnedFd listener, const SocketAddress& target, const void* owner,
                                       ConnectionTaker& taker)
    : listener_(std::move(listener)),
      port_(PortOf(LocalAddressOf(listener_.Get()).value_or(SocketAddress{}))), target_(target),
      owner_(owner), taker_(taker) {}

void ConnectionListener::OnReady(std::uint32_t) {
    // Edge-triggered: everything waiting is taken now.
    while (listener_.Valid()) {
        OwnedFd client = AcceptFrom(listener_.Get());
        if (!client.Valid())
            return;
        taker_.Take(std::move(client), target_, Passive());
        if (Passive())
            listener_.Reset();
    }
}

} // namespace lumo::relay
