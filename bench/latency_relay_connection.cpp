/*
 * Carries one client through waiting, connecting and relaying to its end, one step per Pump.
 * Failures of either side meet in ResetLater, and PumpStreams alone carries out the reset or the
 * orderly close. NextWake must name each time that Pump acts on, or the loop could sleep past it.
 */
#include "bench/latency_relay_connection.h"

#include <cerrno>

namespace lumo::relay {
// Members are set up in the order of their declaration: the client's address is read before the
// body moves the socket away, and rewriter_ exists before toClient_ takes a pointer to it.
RelayedConnection::RelayedConnection(EventLoop& loop, OwnedFd client, const SocketAddress& target,
                                     const LinkModel& link, RelayTotals& totals, PassiveHub* passiveHub)
    : loop_(loop), target_(target), delay_(link.delay), passiveHub_(passiveHub),
      clientSide_(LocalAddressOf(client.Get()).value_or(SocketAddress{})),
      rewriter_(passiveHub ? std::optional<ReplyRewriter>(std::in_place, Ipv4Octets(clientSide_),
                                                          static_cast<PassivePortOpener&>(*this))
                           : std::nullopt),
      toServer_(link, totals.bytesToTarget),
      toClient_(link, totals.bytesFromTarget, rewriter_ ? &*rewriter_ : nullptr),
      connectAt_(Clock::now() + link.delay) {
    client_.fd = std::move(client);
    client_.connected = true;
    // A client that cannot be watched is over from the start, and the relay's next sweep removes
    // it.
    if (!loop_.Watch(client_.fd.Get(), client_))
        state_ = State::Over;
}

void RelayedConnection::Pump() {
    switch (state_) {
    case State::AwaitingConnect:
        ConnectWhenDue();
        break;
    case State::Connecting:
        FinishConnect();
        break;
    case State::Relaying:
        break;
    case State::Over:
        return;
    }
    // The streams are pumped before the target is reached too, so a break found that early already
    // sets the time of the reset.
    PumpStreams();
}

std::optional<TimePoint> RelayedConnection::NextWake() const {
    if (state_ == State::Over)
        return std::nullopt;
    std::optional<TimePoint> wake = resetAt_;
    if (state_ == State::AwaitingConnect)
        wake = EarlierOf(wake, connectAt_);
    wake = EarlierOf(wake, toServer_.NextWake(client_, server_));
    return EarlierOf(wake, toClient_.NextWake(server_, client_));
}

void RelayedConnection::ConnectWhenDue() {
    if (Clock::now() < connectAt_)
        return;
    server_.fd = StartConnect(target_);
    if (!server_.fd.Valid() || !loop_.Watch(server_.fd.Get(), server_)) {
        server_.fd.Reset();
        // Relaying keeps Pump from trying the connection again while the reset is pending. With a
        // delay of 50 ms, the attempt comes 50 ms after the client, and the client learns of its
        // failure at about 100 ms.
        state_ = State::Relaying;
        ResetLater();
        return;
    }
    state_ = State::Connecting;
}

void RelayedConnection::FinishConnect() {
    if (!server_.writable)
        return;
    const int outcome = ConnectOutcome(server_.fd.Get());
    if (outcome == EINPROGRESS) {
        // Still under way: the flag is cleared so that the next pumps return early until the loop
        // reports the socket writable again.
        server_.writable = false;
        return;
    }
    state_ = State::Relaying;
    if (outcome == 0) {
        server_.connected = true;
        return;
    }
    server_.fd.Reset();
    // These flags described the socket just closed and must not outlive it.
    server_.readable = server_.writable = false;
    ResetLater();
}

void RelayedConnection::PumpStreams() {
    const bool taking = !resetAt_;
    // Both results are stored before they are tested; joining the calls with "||" would skip the
    // second stream whenever the first is broken.
    const bool towardsServerBroken =
        toServer_.Pump(client_, server_, taking) == DelayedStream::Health::Broken;
    const bool towardsClientBroken =
        toClient_.Pump(server_, client_, taking) == DelayedStream::Health::Broken;
    if (towardsServerBroken || towardsClientBroken)
        ResetLater();
    // A reset that is due wins over an orderly end, but streams that are both done before then
    // still close normally.
    if (resetAt_ && Clock::now() >= *resetAt_) {
        CloseAbortively(client_.fd);
        CloseAbortively(server_.fd);
        state_ = State::Over;
    } else if (toServer_.Done() && toClient_.Done()) {
        client_.fd.Reset();
        server_.fd.Reset();
        state_ = State::Over;
    }
}

void RelayedConnection::ResetLater() {
    // The first failure fixes the time. With a delay of 50 ms, a failure at 100 ms resets at 150,
    // even if the other side fails at 120.
    if (!resetAt_)
        resetAt_ = Clock::now() + delay_;
}

std::optional<std::uint16_t> RelayedConnection::OpenPassive(std::uint16_t serverPort) {
    // Port 0 lets the system choose, on the address where the client already reached the relay.
    // The hub is not null here, as rewriter_ exists only with one.
    return passiveHub_->OpenPassive(WithPort(clientSide_, 0), WithPort(target_, serverPort), this);
}

} // namespace lumo::relay
