// The server's side of an FTP control connection on its way to the client: whole lines, each classed by
// the reply it belongs to; in a 227 or 229 reply the port the server names is replaced by a port of the
// relay's own (which the opener makes forward to the server's), the rest of the text kept as it came. A
// line is held until its end has arrived, however the reads cut it. Once a 234 reply has accepted AUTH,
// the stream is TLS and passes untouched.
#pragma once

#include "bench/latency_relay_reply_tracker.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace lumo::relay {

class ByteSink {
public:
    virtual void Put(std::string_view bytes) = 0;

protected:
    ~ByteSink() = default;
};

class PassivePortOpener {
public:
    // A port of the relay's, at the address the client reached, that forwards to `serverPort` at the
    // server's address; none when it cannot be had.
    virtual std::optional<std::uint16_t> OpenPassive(std::uint16_t serverPort) = 0;

protected:
    ~PassivePortOpener() = default;
};

class ReplyRewriter {
public:
    // Longer lines pass on in pieces, unchanged.
    static constexpr std::size_t kLongestHeldLine = 2048;

    // `relayIpv4`: the relay's address as a 227 reply names it; none where the client came over IPv6 (a 227
    // reply cannot name such an address, so it passes unchanged).
    ReplyRewriter(std::optional<std::array<std::uint8_t, 4>> relayIpv4, PassivePortOpener& opener);

    // The most a call of Take can put out for `length` bytes in: a rewritten line is at most twice as long
    // as it came, and a held line comes out with the bytes that end it.
    static constexpr std::size_t LongestOutput(std::size_t length) { return 2 * (kLongestHeldLine + length); }

    void Take(std::string_view bytes, ByteSink& out);
    // At the end of the stream: the line under way, as it is.
    void Flush(ByteSink& out);

private:
    void PassLine(std::string_view line, ByteSink& out);
    void Rewrite(std::string_view line, int code, ByteSink& out);

    std::optional<std::array<std::uint8_t, 4>> relayIpv4_;
    PassivePortOpener& opener_;
    ReplyTracker tracker_;
    std::array<char, kLongestHeldLine> held_{};
    std::size_t heldLength_ = 0;
    bool passingLongLine_ = false; // the rest of a line too long to hold, up to its end
    bool encrypted_ = false;
};

} // namespace lumo::relay
