// Asynchronous host lookup, IPv4 and IPv6. The system resolver blocks, so each lookup runs
// on a worker thread and its answer is handed back on the UI thread through the
// event loop. Tests replace the resolver to make lookups fail or hang without
// asking a real one.
#pragma once

#include "net/socket_address.h"
#include "net/winsock_errors.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lumo {

struct HostLookupResult {
    SocketError error = wsa::kNone;
    // In the order to try them: the system's preference, the two families taking turns. Ports are 0.
    std::vector<SocketAddress> addresses;
};

// Reorders addresses so that the families alternate, each keeping its own order: a host whose
// addresses of one family are all unreachable is still reached at the second attempt.
std::vector<SocketAddress> AlternateFamilies(const std::vector<SocketAddress>& addresses);

class HostResolver {
public:
    using Completion = std::function<void(const HostLookupResult&)>;
    using Handle = std::uint32_t; // never 0

    virtual ~HostResolver() = default;
    // The completion runs later from the event loop on the UI thread, never
    // from inside Start, and not at all once the lookup is cancelled.
    virtual Handle Start(const std::string& hostName, Completion done) = 0;
    virtual void Cancel(Handle handle) = 0;
};

HostResolver& CurrentHostResolver();
void SetHostResolverForTesting(HostResolver* resolver); // nullptr restores the system resolver

} // namespace lumo
