// The relay's command line:
//
//     latency-relay [--delay-ms MS] [--window-bytes N] [--ftp | --raw] [--listen ADDRESS] [--port PORT]
//                   HOST PORT
#pragma once

#include "bench/latency_relay.h"

#include <optional>
#include <string>
#include <vector>

namespace lumo::relay {

inline constexpr const char* kUsage = "usage: latency-relay [--delay-ms MS] [--window-bytes N] [--ftp | "
                                      "--raw] [--listen ADDRESS] [--port PORT]\n"
                                      "                     HOST PORT\n";
inline constexpr const char* kHelp =
    "Relays every connection to its port (printed on standard output) to HOST:PORT, each byte delayed by MS\n"
    "milliseconds each way (default 20), at most N bytes in flight each way (default 4194304). --ftp "
    "rewrites\n"
    "the server's 227 and 229 replies to ports of the relay's own; --raw (the default) passes bytes "
    "untouched.\n"
    "ADDRESS: a loopback address to listen on (default 127.0.0.1); HOST: an IPv4 or IPv6 literal, or "
    "localhost.\n";

struct ParsedOptions {
    std::optional<RelaySettings> settings; // none: see error, or help
    bool help = false;
    std::string error;
};

ParsedOptions ParseRelayOptions(const std::vector<std::string>& args);

} // namespace lumo::relay
