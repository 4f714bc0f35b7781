// Saved passwords, kept in the desktop's Secret Service and never in a file of ours.
//
// The keyring answers asynchronously, so every operation takes a completion callback that runs later from
// the event loop, never inside the call: the window goes on working while the keyring thinks, and tests
// wait in a local event loop. The keyring library's plain-text fallback stays off. When the keyring cannot
// be reached (no Secret Service on the session bus, the user refused to unlock it), OnKeyringUnavailable
// is called once with the reason, and from then on passwords live in memory for this run only.
//
// Entries are filed under their account (see password_key.h). Passwords are bytes and come back as the same
// bytes. Nothing here logs anything.
#pragma once

#include "stores/server_entry.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QObject;

namespace QKeychain {
class Job;
}

namespace lumo {

class PasswordStore {
public:
    using ReadDone = std::function<void(std::optional<std::string> password)>; // none: no password saved
    using WriteDone = std::function<void(bool inKeyring)>; // false: kept for this run only
    using KeyringUnavailable = std::function<void(const std::string& reason)>;

    static constexpr std::string_view kDefaultService = "lumoftp";

    explicit PasswordStore(std::string service = std::string(kDefaultService));
    PasswordStore(const PasswordStore&) = delete;
    PasswordStore& operator=(const PasswordStore&) = delete;
    ~PasswordStore();

    KeyringUnavailable OnKeyringUnavailable;

    // False once the keyring has failed in this run.
    bool KeyringReachable() const { return keyringReachable_; }

    // `done` runs once no request is out any more (at once, from the event loop, when none is): the program
    // waits for it before it ends, so that a password just saved is not lost with it.
    void WhenIdle(std::function<void()> done);

    void Read(const ServerEntry& entry, ReadDone done);
    void Write(const ServerEntry& entry, const std::string& password, WriteDone done = {});
    void Forget(const ServerEntry& entry, WriteDone done = {});

private:
    void Prepare(QKeychain::Job& job, const std::string& key) const;
    void Run(QKeychain::Job& job, std::function<void()> finished);
    bool Succeeded(const QKeychain::Job& job);
    void Later(std::function<void()> work);

    std::string service_;
    std::map<std::string, std::string> thisRun_;
    int requestsOut_ = 0;
    std::vector<std::function<void()>> whenIdle_;
    bool keyringReachable_ = true;
    // Last, so it goes first: the keyring's late answers then find no one to call.
    std::unique_ptr<QObject> context_;
};

} // namespace lumo
