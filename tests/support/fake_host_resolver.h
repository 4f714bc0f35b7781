// A host resolver for tests: answers from a script instead of asking the system,
// so lookups can fail or never come back without touching the network.
#pragma once

#include "net/host_resolver.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <arpa/inet.h>
#include <map>
#include <string>
#include <vector>

namespace lumo::test {

// Takes the place of the process's resolver from construction to destruction. The test sets up
// names beforehand; Start() picks the outcome for a name at once but delivers it through the Qt
// event loop, and Cancel() keeps an outcome not yet delivered from reaching its completion.
class FakeHostResolver final : public HostResolver {
public:
    enum class Behaviour { Answer, Hang };

    FakeHostResolver() { SetHostResolverForTesting(this); }
    ~FakeHostResolver() override { SetHostResolverForTesting(nullptr); }

    // Names not set up here fail as unknown hosts.
    void Answer(const std::string& name, std::uint32_t addressNetworkOrder) {
        answers_[name] = {wsa::kNone, {SocketAddress::Ipv4(addressNetworkOrder)}};
    }
    // Several addresses, numeric texts of either family, in the order given.
    void Answer(const std::string& name, const std::vector<std::string>& numericTexts) {
        HostLookupResult& result = answers_[name] = {};
        for (const std::string& text : numericTexts) {
            const std::optional<SocketAddress> ipv6 = SocketAddress::FromIpv6Text(text);
            result.addresses.push_back(ipv6 ? *ipv6 : SocketAddress::Ipv4(inet_addr(text.c_str())));
        }
    }
    void Fail(const std::string& name, SocketError error) { answers_[name] = {error, {}}; }
    void Hang(const std::string& name) { hanging_[name] = true; }

    Handle Start(const std::string& hostName, Completion done) override {
        ++started;
        lastName = hostName;
        const Handle handle = ++lastHandle_;
        // A hanging name wins over an answer set for it. Its completion is dropped here, unstored,
        // so nothing can call it later, yet the caller still gets a handle to cancel.
        if (hanging_.count(hostName))
            return handle;
        HostLookupResult result{wsa::kHOST_NOT_FOUND, {}};
        if (const auto found = answers_.find(hostName); found != answers_.end())
            result = found->second;
        pending_[handle] = std::move(done);
        // Queued rather than called here, so the caller has its handle before the completion runs;
        // the test has to run the event loop to see the result.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this, handle, result] {
                // Cancel() may have erased the entry in the meantime.
                const auto found = pending_.find(handle);
                if (found == pending_.end())
                    return;
                // Moved out and erased before the call, so a completion that starts or cancels
                // lookups finds the map settled.
                Completion completion = std::move(found->second);
                pending_.erase(found);
                completion(result);
            },
            Qt::QueuedConnection);
        return handle;
    }

    void Cancel(Handle handle) override {
        ++cancelled;
        pending_.erase(handle);
    }

    int started = 0;
    int cancelled = 0;
    std::string lastName;

private:
    Handle lastHandle_ = 0;
    std::map<std::string, HostLookupResult> answers_;
    std::map<std::string, bool> hanging_;
    std::map<Handle, Completion> pending_;
};

} // namespace lumo::test
