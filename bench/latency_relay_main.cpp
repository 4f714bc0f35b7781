// latency-relay: a link of a set latency and window between a client and a server on this machine, for the
// benchmarks (there is no network emulation here). See bench/README.md.
#include "bench/latency_relay.h"
#include "bench/latency_relay_options.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    using namespace lumo::relay;
    const ParsedOptions parsed = ParseRelayOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (parsed.help) {
        std::fputs(kUsage, stdout);
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (!parsed.settings) {
        std::fprintf(stderr, "latency-relay: %s\n%s", parsed.error.c_str(), kUsage);
        return 2;
    }
    // A peer gone is heard by send's result.
    std::signal(SIGPIPE, SIG_IGN);
    LatencyRelay relay(*parsed.settings);
    std::string error;
    if (!relay.Start(&error)) {
        std::fprintf(stderr, "latency-relay: %s\n", error.c_str());
        return 1;
    }
    // The port alone on the first line, for the scripts that start the relay.
    std::printf("%u\n", static_cast<unsigned>(relay.Port()));
    std::fflush(stdout);
    const bool ran = relay.Run(&error);
    const RelayTotals& totals = relay.Totals();
    std::fprintf(
        stderr,
        "latency-relay: %llu connections (%llu passive data connections), %llu bytes to %s, %llu bytes "
        "back\n",
        static_cast<unsigned long long>(totals.connections),
        static_cast<unsigned long long>(totals.dataConnections),
        static_cast<unsigned long long>(totals.bytesToTarget), AddressText(parsed.settings->target).c_str(),
        static_cast<unsigned long long>(totals.bytesFromTarget));
    if (!ran) {
        std::fprintf(stderr, "latency-relay: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
