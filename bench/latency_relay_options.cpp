/*
 * Turns the arguments into settings, a request for help or an error. One pass reads the options,
 * checking numbers as they come, and collects the rest as positional arguments; host, ports and
 * listening address are checked after it, once everything is known. Of repeated options the last
 * one counts. The first fault met ends the parsing.
 */
#include "bench/latency_relay_options.h"

#include "base/decimal.h"

#include <cstdint>

namespace lumo::relay {
namespace {

// 4194304, the default that kHelp states in its text; the two must change together, as must the
// default delay.
constexpr std::uint64_t kDefaultWindowBytes = 4 * 1024 * 1024;
// Room for the longest control line the FTP mode holds, rewritten, with some to spare.
constexpr std::uint64_t kLeastWindowBytes = 16 * 1024;
// Small enough for a 32-bit size_t, so the cast into LinkModel's windowBytes loses nothing.
constexpr std::uint64_t kMostWindowBytes = std::uint64_t{1} << 30;
constexpr unsigned kMostDelayMs = 60 * 1000;

// Leaves settings empty, which is how main tells a refusal and exits with 2.
ParsedOptions Refused(std::string error) {
    ParsedOptions parsed;
    parsed.error = std::move(error);
    return parsed;
}

bool TakesValue(const std::string& option) {
    return option == "--delay-ms" || option == "--window-bytes" || option == "--listen" || option == "--port";
}

std::optional<std::uint16_t> PortNumber(const std::string& text) {
    return ParseUnsignedDecimal<std::uint16_t>(text);
}

} // namespace

ParsedOptions ParseRelayOptions(const std::vector<std::string>& args) {
    unsigned delayMs = 20;
    std::uint64_t windowBytes = kDefaultWindowBytes;
    bool ftp = false;
    std::string listenHost = "127.0.0.1";
    std::uint16_t listenPort = 0;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Without a following argument the value branches are skipped, so reading args[++i] stays
        // in bounds and the option falls through to the TakesValue branch.
        const bool hasValue = i + 1 < args.size();
        // Help ends the parsing at once, so the target may be missing; a fault in an earlier
        // argument is still reported instead.
        if (arg == "--help" || arg == "-h") {
            ParsedOptions parsed;
            parsed.help = true;
            return parsed;
        } else if (arg == "--ftp" || arg == "--raw") {
            ftp = arg == "--ftp";
        } else if (arg == "--delay-ms" && hasValue) {
            const std::optional<unsigned> value = ParseUnsignedDecimal<unsigned>(args[++i]);
            if (!value || *value > kMostDelayMs)
                return Refused("--delay-ms wants milliseconds from 0 to " + std::to_string(kMostDelayMs));
            delayMs = *value;
        } else if (arg == "--window-bytes" && hasValue) {
            const std::optional<std::uint64_t> value = ParseUnsignedDecimal<std::uint64_t>(args[++i]);
            if (!value || *value < kLeastWindowBytes || *value > kMostWindowBytes)
                return Refused("--window-bytes wants a count from " + std::to_string(kLeastWindowBytes) +
                               " to " + std::to_string(kMostWindowBytes));
            windowBytes = *value;
        } else if (arg == "--listen" && hasValue) {
            // The next argument is taken as the value whatever it looks like: in "--listen --ftp"
            // the address is "--ftp", and the FTP mode is not set.
            listenHost = args[++i];
        } else if (arg == "--port" && hasValue) {
            const std::optional<std::uint16_t> value = PortNumber(args[++i]);
            if (!value)
                return Refused("--port wants a port number");
            // 0 is accepted here and lets the system choose a free port, which main prints.
            listenPort = *value;
        } else if (TakesValue(arg)) {
            return Refused(arg + " wants a value");
        } else if (arg.starts_with("-")) {
            return Refused("unknown option " + arg);
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 2)
        return Refused("the target's HOST and PORT are wanted");
    const std::optional<std::uint16_t> targetPort = PortNumber(positional[1]);
    // Unlike the listening port, the target's cannot be 0, as there would be nothing to connect
    // to.
    if (!targetPort || *targetPort == 0)
        return Refused("not a port number: " + positional[1]);
    RelaySettings settings;
    const std::optional<SocketAddress> target = ParseSocketAddress(positional[0], *targetPort);
    if (!target)
        return Refused("HOST wants an IPv4 or IPv6 literal or localhost: " + positional[0]);
    const std::optional<SocketAddress> listenAt = ParseSocketAddress(listenHost, listenPort);
    // Keeps the relay reachable from this machine alone.
    if (!listenAt || !IsLoopback(*listenAt))
        return Refused("--listen wants a loopback address: " + listenHost);
    settings.listenAt = *listenAt;
    settings.target = *target;
    settings.link.delay = std::chrono::milliseconds(delayMs);
    settings.link.windowBytes = static_cast<std::size_t>(windowBytes);
    settings.ftp = ftp;
    ParsedOptions parsed;
    parsed.settings = settings;
    return parsed;
}

} // namespace lumo::relay
