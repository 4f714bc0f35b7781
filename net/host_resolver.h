// Asynchronous IPv4 host lookup. The system resolver blocks, so each lookup runs
// on a worker thread and its answer is handed back on the UI thread through the
// event loop. Tests replace the resolver to make lookups fail or hang without
// asking a real one.
#pragma once

#include "net/winsock_errors.h"

#include <cstdint>
#include <functional>
#include <string>

namespace lumo {

struct HostLookupResult {
    SocketError error = wsa::kNone;
    std::uint32_t address = 0; // first IPv4 address, network byte order
};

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
