// One client's connection through the relay: the client's socket, the socket the relay opens to the
// target one delay after the client came (when the client's first packet would arrive there), and a delayed
// stream each way. A socket that fails makes the relay reset the other one a delay later; the connection
// is over when both ends have been passed on, or at that reset.
#pragma once

#include "bench/latency_relay_clock.h"
#include "bench/latency_relay_event_loop.h"
#include "bench/latency_relay_reply_rewriter.h"
#include "bench/latency_relay_socket.h"
#include "bench/latency_relay_socket_end.h"
#include "bench/latency_relay_stream.h"
#include "bench/latency_relay_totals.h"

#include <cstdint>
#include <optional>

namespace lumo::relay {

class PassiveHub {
public:
    // A port of the relay's at `listenAt` whose connections go to `target`; `owner` is the control
    // connection it serves, which closes it when it ends.
    virtual std::optional<std::uint16_t> OpenPassive(const SocketAddress& listenAt,
                                                     const SocketAddress& target, const void* owner) = 0;

protected:
    ~PassiveHub() = default;
};

class RelayedConnection final : private PassivePortOpener {
public:
    // With `passiveHub`, an FTP control connection: the passive replies of the target are rewritten to
    // ports the hub opens.
    RelayedConnection(EventLoop& loop, OwnedFd client, const SocketAddress& target, const LinkModel& link,
                      RelayTotals& totals, PassiveHub* passiveHub);
    RelayedConnection(const RelayedConnection&) = delete;
    RelayedConnection& operator=(const RelayedConnection&) = delete;

    void Pump();
    std::optional<TimePoint> NextWake() const;
    bool Over() const { return state_ == State::Over; }

private:
    enum class State { AwaitingConnect, Connecting, Relaying, Over };

    void ConnectWhenDue();
    void FinishConnect();
    void PumpStreams();
    void ResetLater();
    std::optional<std::uint16_t> OpenPassive(std::uint16_t serverPort) override;

    EventLoop& loop_;
    SocketAddress target_;
    Duration delay_;
    PassiveHub* passiveHub_;
    SocketAddress clientSide_; // where the client reached the relay
    SocketEnd client_;
    SocketEnd server_;
    std::optional<ReplyRewriter> rewriter_;
    DelayedStream toServer_;
    DelayedStream toClient_;
    State state_ = State::AwaitingConnect;
    TimePoint connectAt_;
    std::optional<TimePoint> resetAt_;
};

} // namespace lumo::relay
