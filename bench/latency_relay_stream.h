// One direction of a relayed connection: what is read from one socket waits in a delay line until its time
// and then goes to the other socket, in order; the end of the stream (the sender's FIN) waits the same.
// Reading stops while the window is full, so the sender is held back as by a link of that window.
#pragma once

#include "bench/latency_relay_clock.h"
#include "bench/latency_relay_delay_line.h"
#include "bench/latency_relay_reply_rewriter.h"
#include "bench/latency_relay_socket_end.h"

#include <array>
#include <cstdint>
#include <optional>

namespace lumo::relay {

class DelayedStream {
public:
    // `deliveredBytes` counts what went out; `rewriter` (for the server's side of an FTP control connection)
    // sees every byte read first.
    DelayedStream(const LinkModel& link, std::uint64_t& deliveredBytes, ReplyRewriter* rewriter = nullptr);

    enum class Health { Flowing, Broken };
    // Delivers what is due, takes in what `from` has (if `takeMore`) and there is room for, and passes the
    // end on once it is due. Broken when either socket failed; a broken stream does nothing more.
    Health Pump(SocketEnd& from, SocketEnd& to, bool takeMore);
    // When a Pump has something to do without a new event (none: only an event brings work).
    std::optional<TimePoint> NextWake(const SocketEnd& from, const SocketEnd& to) const;
    // The end of the stream has reached the other side.
    bool Done() const { return endPassedOn_; }

private:
    // Delivering into the delay line as bytes are read, for the rewriter.
    class LineSink final : public ByteSink {
    public:
        LineSink(DelayLine& line, TimePoint readAt) : line_(line), readAt_(readAt) {}
        void Put(std::string_view bytes) override { line_.Append(bytes, readAt_); }

    private:
        DelayLine& line_;
        TimePoint readAt_;
    };

    static constexpr std::size_t kRewriterPiece = 4096;

    Health Flow(SocketEnd& from, SocketEnd& to, bool takeMore);
    bool Deliver(SocketEnd& to);
    bool Take(SocketEnd& from);
    // How much the next read may ask for: all of the ring's piece, or what the rewriter's output has room
    // for.
    std::size_t ReadLimit() const;
    void Received(std::span<char> into, std::size_t count);
    void Ended();
    void PassOnEnd(SocketEnd& to);

    Duration delay_;
    DelayLine line_;
    std::uint64_t& deliveredBytes_;
    ReplyRewriter* rewriter_;
    std::array<char, kRewriterPiece> rewriterInput_{};
    std::optional<TimePoint> endedAt_; // when the sender's end was read
    bool endPassedOn_ = false;
    bool broken_ = false;
};

} // namespace lumo::relay
