/*
 * Turns a host name into an ordered address list without blocking the caller. Start files the
 * completion under a new handle and launches a detached thread, which runs LookUp and queues
 * Deliver to the application object's thread; Deliver finds the completion by its handle and calls
 * it. Cancel removes only that entry, so the worker still runs to its end. pending_ has no lock,
 * so Start and Cancel belong on the thread that runs Deliver.
 */
#include "net/host_resolver.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <cerrno>
#include <netdb.h>
#include <thread>
#include <unordered_map>

namespace lumo {
namespace {

HostLookupResult LookUp(const std::string& hostName) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // With no socket type set, getaddrinfo may list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int code = getaddrinfo(hostName.c_str(), nullptr, &hints, &found);
    HostLookupResult result;
    if (code != 0) {
        result.error = SocketErrorFromResolver(code, errno);
        return result;
    }
    std::vector<SocketAddress> addresses;
    for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
        if (entry->ai_family == AF_INET || entry->ai_family == AF_INET6)
            addresses.push_back(SocketAddress::FromSystem(entry->ai_addr, entry->ai_addrlen));
    }
    freeaddrinfo(found);
    // A lookup can succeed yet hold neither IPv4 nor IPv6 entries.
    if (addresses.empty())
        result.error = wsa::kNO_DATA;
    result.addresses = AlternateFamilies(addresses);
    return result;
}

// Pending completions live on the UI thread only; a worker merely posts its
// answer back, and a cancelled handle finds nothing to call.
class SystemHostResolver final : public HostResolver {
public:
    Handle Start(const std::string& hostName, Completion done) override {
        const Handle handle = NextHandle();
        pending_.emplace(handle, std::move(done));
        std::thread([this, handle, hostName] {
            const HostLookupResult result = LookUp(hostName);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [this, handle, result] { Deliver(handle, result); },
                Qt::QueuedConnection);
        }).detach();
        return handle;
    }

    void Cancel(Handle handle) override { pending_.erase(handle); }

private:
    Handle NextHandle() {
        // Zero is skipped when the counter wraps: 4294967295 is followed by 1.
        if (++lastHandle_ == 0)
            ++lastHandle_;
        return lastHandle_;
    }

    void Deliver(Handle handle, const HostLookupResult& result) {
        const auto found = pending_.find(handle);
        if (found == pending_.end())
            return;
        // Taken out of the map before the call, so the completion may itself start or cancel
        // lookups.
        Completion done = std::move(found->second);
        pending_.erase(found);
        done(result);
    }

    Handle lastHandle_ = 0;
    std::unordered_map<Handle, Completion> pending_;
};

HostResolver* testResolver = nullptr;

} // namespace

std::vector<SocketAddress> AlternateFamilies(const std::vector<SocketAddress>& addresses) {
    std::vector<SocketAddress> first, second;
    // The first address decides which family leads: 6a, 6b, 6c, 4a becomes 6a, 4a, 6b, 6c. An
    // empty list never reaches front().
    for (const SocketAddress& address : addresses)
        (address.Family() == addresses.front().Family() ? first : second).push_back(address);
    std::vector<SocketAddress> ordered;
    for (std::size_t i = 0; i < first.size() || i < second.size(); ++i) {
        if (i < first.size())
            ordered.push_back(first[i]);
        if (i < second.size())
            ordered.push_back(second[i]);
    }
    return ordered;
}

HostResolver& CurrentHostResolver() {
    static SystemHostResolver* systemResolver = new SystemHostResolver; // outlives every worker thread
    return testResolver ? *testResolver : *systemResolver;
}

void SetHostResolverForTesting(HostResolver* resolver) {
    testResolver = resolver;
}

} // namespace lumo
