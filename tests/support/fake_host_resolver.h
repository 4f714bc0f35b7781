// A host resolver for tests: answers from a script instead of asking the system,
// so lookups can fail or never come back without touching the network.
#pragma once

#include "net/host_resolver.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <map>
#include <string>

namespace lumo::test {

class FakeHostResolver final : public HostResolver {
public:
    enum class Behaviour { Answer, Hang };

    FakeHostResolver() { SetHostResolverForTesting(this); }
    ~FakeHostResolver() override { SetHostResolverForTesting(nullptr); }

    // Names not set up here fail as unknown hosts.
    void Answer(const std::string& name, std::uint32_t addressNetworkOrder) {
        answers_[name] = {wsa::kNone, addressNetworkOrder};
    }
    void Fail(const std::string& name, SocketError error) { answers_[name] = {error, 0}; }
    void Hang(const std::string& name) { hanging_[name] = true; }

    Handle Start(const std::string& hostName, Completion done) override {
        ++started;
        lastName = hostName;
        const Handle handle = ++lastHandle_;
        if (hanging_.count(hostName))
            return handle;
        HostLookupResult result{wsa::kHOST_NOT_FOUND, 0};
        if (const auto found = answers_.find(hostName); found != answers_.end())
            result = found->second;
        pending_[handle] = std::move(done);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this, handle, result] {
                const auto found = pending_.find(handle);
                if (found == pending_.end())
                    return;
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
