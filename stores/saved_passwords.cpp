/*
 * Brings the password store into line with the server list. FilePasswords walks the entries,
 * writes or forgets passwords through the store, and gathers the replies in one shared AnswerCount
 * that reports a single result. ForgetPasswordIfUnused does the check for one entry that has
 * already left the list.
 */
#include "stores/saved_passwords.h"

#include "stores/password_key.h"

#include <QCoreApplication>
#include <algorithm>
#include <memory>

namespace lumo {

namespace {

bool AnotherEntrySaves(const ServerList& list, const ServerEntry& entry) {
    return std::any_of(list.begin(), list.end(), [&](const ServerEntry& other) {
        // Compares addresses, not values, so `entry` must be an element of `list` itself; an equal
        // duplicate still counts as another entry.
        return &other != &entry && other.SavePassword && SharePassword(other, entry);
    });
}

// Completion callbacks run from the event loop, never inside the call, also when there was nothing to ask.
void Later(std::function<void()> work) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

// Counts the keyring's answers and reports once the last one is in.
class AnswerCount {
public:
    explicit AnswerCount(std::function<void(bool)> done) : done_(std::move(done)) {}
    void Expect() { ++pending_; }
    void Answer(bool inKeyring) {
        allInKeyring_ = allInKeyring_ && inKeyring;
        if (--pending_ == 0 && done_)
            done_(allInKeyring_);
    }

private:
    std::function<void(bool)> done_;
    // With two requests this rises to 3, so `done_` runs on the third answer.
    int pending_ = 1; // the caller's own share, answered when every request is out
    bool allInKeyring_ = true;
};

} // namespace

void FilePasswords(PasswordStore& store, ServerList& list, std::function<void(bool allInKeyring)> done) {
    auto answers = std::make_shared<AnswerCount>(std::move(done));
    const auto answer = [answers](bool inKeyring) { answers->Answer(inKeyring); };
    for (ServerEntry& entry : list) {
        if (entry.SavePassword && !entry.Password.empty()) {
            answers->Expect();
            store.Write(entry, entry.Password, answer);
        } else if (!entry.SavePassword) {
            entry.Password.clear();
            if (!AnotherEntrySaves(list, entry)) {
                answers->Expect();
                store.Forget(entry, answer);
            }
        }
    }
    // The caller's share is queued even when nothing was asked. Until it runs the count stays
    // above zero, so a store that answers inside Write cannot end the count while the loop is
    // still going.
    Later([answers] { answers->Answer(true); });
}

void ForgetPasswordIfUnused(PasswordStore& store, const ServerList& list, const ServerEntry& removed,
                            PasswordStore::WriteDone done) {
    const bool stillUsed = std::any_of(list.begin(), list.end(), [&](const ServerEntry& entry) {
        return entry.SavePassword && SharePassword(entry, removed);
    });
    if (stillUsed) {
        // An empty callback queues nothing, as calling an empty std::function throws.
        if (done)
            Later([done = std::move(done)] { done(true); });
        return;
    }
    store.Forget(removed, std::move(done));
}

} // namespace lumo
