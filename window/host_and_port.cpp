#include "window/host_and_port.h"

#include "base/ascii.h"
#include "base/decimal.h"

#include <algorithm>

namespace lumo {

namespace {

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Without "ftp://" (in any case) and without a path.
std::string_view ServerPart(std::string_view text) {
    constexpr std::string_view kScheme = "ftp://";
    if (StartsWithIgnoringAsciiCase(text, kScheme))
        text.remove_prefix(kScheme.size());
    // Without a "/", find gives npos and substr keeps everything.
    return text.substr(0, text.find('/'));
}

// The 16-bit type bounds the port at 65535, so only zero needs its own test. The error quotes the
// whole typed text, not just the part after the colon.
HostAndPort WithPort(std::string host, std::string_view portText, std::string_view whole) {
    const std::optional<std::uint16_t> port = ParseUnsignedDecimal<std::uint16_t>(portText);
    if (!port || *port == 0)
        return {{}, 0, "The port in \"" + std::string(whole) + "\" is not a number from 1 to 65535."};
    return {std::move(host), *port, {}};
}

} // namespace

HostAndPort SplitHostAndPort(std::string_view text, std::uint16_t port) {
    const std::string_view whole = Trimmed(text);
    const std::string_view server = ServerPart(whole);
    // Brackets come first because the address inside them has colons of its own. In "[::1]:2121"
    // the "]" is at 4, so the host is "::1" and the rest ":2121".
    if (server.starts_with('[')) {
        const std::size_t close = server.find(']');
        if (close == std::string_view::npos)
            return {{}, 0, "\"" + std::string(whole) + "\" opens a \"[\" that no \"]\" closes."};
        std::string host(server.substr(1, close - 1));
        const std::string_view rest = server.substr(close + 1);
        if (rest.empty())
            return {std::move(host), port, {}};
        if (!rest.starts_with(':'))
            return {{}, 0, "After \"]\" only a port may follow, as in [::1]:2121."};
        return WithPort(std::move(host), rest.substr(1), whole);
    }
    const auto colons = std::count(server.begin(), server.end(), ':');
    if (colons != 1) // none, or a bare IPv6 address
        return {std::string(server), port, {}};
    const std::size_t colon = server.find(':');
    return WithPort(std::string(server.substr(0, colon)), server.substr(colon + 1), whole);
}

} // namespace lumo
