/*
 * Moves bytes one way between two sockets through a delay line. Each Pump delivers what is due,
 * reads more if allowed, delivers again and then passes on the end of the stream. The readable and
 * writable flags of the SocketEnds steer the loops, and NextWake gives the time of the next Pump
 * when no event would bring it. A socket failure sets broken_, after which Pump does no more work.
 */
#include "bench/latency_relay_stream.h"

#include <algorithm>
#include <cerrno>
#include <sys/socket.h>

namespace lumo::relay {
namespace {

bool WouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK;
}

} // namespace

DelayedStream::DelayedStream(const LinkModel& link, std::uint64_t& deliveredBytes, ReplyRewriter* rewriter)
    : delay_(link.delay), line_(link), deliveredBytes_(deliveredBytes), rewriter_(rewriter) {}

DelayedStream::Health DelayedStream::Pump(SocketEnd& from, SocketEnd& to, bool takeMore) {
    if (!broken_ && Flow(from, to, takeMore) == Health::Broken)
        broken_ = true;
    return broken_ ? Health::Broken : Health::Flowing;
}

DelayedStream::Health DelayedStream::Flow(SocketEnd& from, SocketEnd& to, bool takeMore) {
    line_.ReleaseAcknowledged(Clock::now());
    if (!Deliver(to))
        return Health::Broken;
    if (takeMore && !Take(from))
        return Health::Broken;
    // Again, for what a delay of zero makes due at once.
    if (!Deliver(to))
        return Health::Broken;
    PassOnEnd(to);
    return Health::Flowing;
}

std::optional<TimePoint> DelayedStream::NextWake(const SocketEnd& from, const SocketEnd& to) const {
    if (broken_)
        return std::nullopt;
    std::optional<TimePoint> wake;
    // Bytes already due wait for the socket to take them: its event brings the next Pump.
    const std::optional<TimePoint> due = line_.NextDue();
    // Due bytes facing a full socket ask for no wake, since a time already past would make the
    // loop spin.
    if (due && (to.writable || *due > Clock::now()))
        wake = due;
    if (from.readable && !endedAt_)
        wake = EarlierOf(wake, line_.NextRelease());
    // While bytes are still held, their own due time brings the wake, so the end is timed only
    // once the line is empty.
    if (endedAt_ && !endPassedOn_ && !line_.HoldsUndelivered() && to.connected)
        wake = EarlierOf(wake, *endedAt_ + delay_);
    return wake;
}

bool DelayedStream::Deliver(SocketEnd& to) {
    while (to.connected && to.writable) {
        // The clock is read on each pass, so bytes that fall due during a send go out in the same
        // call.
        const TimePoint now = Clock::now();
        const std::span<const char> due = line_.DueSpan(now);
        if (due.empty())
            return true;
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE
        // that would end the process.
        const ssize_t sent = ::send(to.fd.Get(), due.data(), due.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            if (!WouldBlock(errno))
                return false;
            to.writable = false;
            return true;
        }
        line_.Delivered(static_cast<std::size_t>(sent), now);
        deliveredBytes_ += static_cast<std::uint64_t>(sent);
    }
    return true;
}

bool DelayedStream::Take(SocketEnd& from) {
    while (from.readable && !endedAt_) {
        const std::size_t limit = ReadLimit();
        // A recv of 0 bytes would return 0 and be mistaken for the end of the stream.
        if (limit == 0)
            return true;
        const std::span<char> into =
            rewriter_ ? std::span<char>(rewriterInput_.data(), limit) : line_.FreeSpan();
        const ssize_t got = ::recv(from.fd.Get(), into.data(), limit, 0);
        if (got > 0) {
            Received(into, static_cast<std::size_t>(got));
        } else if (got == 0) {
            Ended();
        } else if (errno != EINTR) {
            if (!WouldBlock(errno))
                return false;
            from.readable = false;
        }
    }
    return true;
}

std::size_t DelayedStream::ReadLimit() const {
    if (!rewriter_)
        return line_.FreeInOnePiece();
    // The largest piece whose rewritten form still fits.
    const std::size_t room = line_.Room();
    const std::size_t fixed = ReplyRewriter::LongestOutput(0);
    if (room <= fixed)
        return 0;
    // Allows two output bytes for each input byte beyond the fixed part: with 1000 bytes of room
    // above it, 500 are read, and from 8192 up the piece size of 4096 is the limit. One spare byte
    // gives 0, which stops Take.
    return std::min(kRewriterPiece, (room - fixed) / 2);
}

void DelayedStream::Received(std::span<char> into, std::size_t count) {
    // Stamped after the read returned: no byte is taken for older than it is.
    const TimePoint readAt = Clock::now();
    if (!rewriter_) {
        line_.Commit(count, readAt);
        return;
    }
    LineSink sink(line_, readAt);
    rewriter_->Take({into.data(), count}, sink);
}

void DelayedStream::Ended() {
    const TimePoint readAt = Clock::now();
    endedAt_ = readAt;
    if (rewriter_) {
        LineSink sink(line_, readAt);
        // What Flush puts into the line is held there like other bytes, so PassOnEnd waits for it
        // before closing.
        rewriter_->Flush(sink);
    }
}

void DelayedStream::PassOnEnd(SocketEnd& to) {
    if (!endedAt_ || endPassedOn_ || line_.HoldsUndelivered() || !to.connected ||
        Clock::now() < *endedAt_ + delay_)
        return;
    ::shutdown(to.fd.Get(), SHUT_WR);
    endPassedOn_ = true;
}

} // namespace lumo::relay
