/*
 * Works out an account's key for each request, then answers from memory or starts one keychain job
 * whose result reaches the callback through the event loop. The passwords held in memory are asked
 * before the keyring, and they are all that is left once a job has failed. Run counts the jobs
 * that are out, which is what WhenIdle waits on. The shared state has no lock, so calls belong on
 * the thread that delivers the jobs' answers.
 */
#include "stores/password_store.h"

#include "stores/glib_context_pump.h"
#include "stores/password_key.h"

#include <QObject>
#include <qt6keychain/keychain.h>
#include <utility>

namespace lumo {

namespace {

template <typename Done, typename Value> void Notify(const Done& done, Value value) {
    if (done)
        done(std::move(value));
}

} // namespace

PasswordStore::PasswordStore(std::string service)
    : service_(std::move(service)), context_(std::make_unique<QObject>()) {}

PasswordStore::~PasswordStore() = default;

void PasswordStore::WhenIdle(std::function<void()> done) {
    if (requestsOut_ == 0) {
        Later(std::move(done));
        return;
    }
    whenIdle_.push_back(std::move(done));
}

void PasswordStore::Read(const ServerEntry& entry, ReadDone done) {
    const std::string key = PasswordKey(entry);
    // Memory answers first; with the keyring gone, a key missing from memory means no password,
    // and no job is started.
    if (const auto known = thisRun_.find(key); known != thisRun_.end() || !keyringReachable_) {
        std::optional<std::string> password;
        if (known != thisRun_.end())
            password = known->second;
        Later([done = std::move(done), password] { Notify(done, password); });
        return;
    }
    auto* job = new QKeychain::ReadPasswordJob(QString::fromStdString(service_));
    Prepare(*job, key);
    Run(*job, [this, job, key, done = std::move(done)] {
        // Succeeded comes first because it also records a failed keyring. A missing entry passes
        // it with an error code other than NoError, so both tests are needed before the job's data
        // counts as a password.
        const bool found = Succeeded(*job) && job->error() == QKeychain::NoError;
        // A password written while the keyring looked is newer than what it found.
        if (found && !thisRun_.contains(key))
            thisRun_[key] = job->binaryData().toStdString();
        const auto known = thisRun_.find(key);
        Notify(done, known == thisRun_.end() ? std::nullopt : std::optional(known->second));
    });
}

void PasswordStore::Write(const ServerEntry& entry, const std::string& password, WriteDone done) {
    const std::string key = PasswordKey(entry);
    // Memory is set before the job starts, so a Read made while the write is still out gets the
    // new password.
    thisRun_[key] = password;
    if (!keyringReachable_) {
        Later([done = std::move(done)] { Notify(done, false); });
        return;
    }
    auto* job = new QKeychain::WritePasswordJob(QString::fromStdString(service_));
    Prepare(*job, key);
    job->setBinaryData(QByteArray::fromStdString(password));
    Run(*job, [this, job, done = std::move(done)] { Notify(done, Succeeded(*job)); });
}

void PasswordStore::Forget(const ServerEntry& entry, WriteDone done) {
    const std::string key = PasswordKey(entry);
    thisRun_.erase(key);
    if (!keyringReachable_) {
        Later([done = std::move(done)] { Notify(done, false); });
        return;
    }
    auto* job = new QKeychain::DeletePasswordJob(QString::fromStdString(service_));
    Prepare(*job, key);
    Run(*job, [this, job, done = std::move(done)] { Notify(done, Succeeded(*job)); });
}

void PasswordStore::Prepare(QKeychain::Job& job, const std::string& key) const {
    job.setInsecureFallback(false);
    // The job deletes itself after it has signalled its end: the pointers captured by the
    // callbacks hold during that signal and must not be kept beyond it.
    job.setAutoDelete(true);
    job.setKey(QString::fromStdString(key));
}

void PasswordStore::Run(QKeychain::Job& job, std::function<void()> finished) {
    // The pump is told first and on its own, so it stops even when this store is gone by then.
    GlibContextPump& pump = GlibContextPump::Instance();
    pump.Hold();
    QObject::connect(&job, &QKeychain::Job::finished, &pump, [&pump] { pump.Release(); });
    // Counted before the start, so a job cannot finish uncounted.
    ++requestsOut_;
    QObject::connect(&job, &QKeychain::Job::finished, context_.get(), [this, finished = std::move(finished)] {
        // The callback runs before the count drops. If it starts another request, the count goes
        // 1, 2, 1, and those waiting for idle wait for that request too.
        finished();
        if (--requestsOut_ == 0) {
            // The list is emptied before its callbacks run: one that calls WhenIdle again adds to
            // a fresh list, not to the one being walked.
            for (const std::function<void()>& done : std::exchange(whenIdle_, {}))
                done();
        }
    });
    job.start();
}

// A missing entry counts as success, since the keyring did answer. When several jobs that are out
// fail together, only the first one reports it.
bool PasswordStore::Succeeded(const QKeychain::Job& job) {
    if (job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound)
        return true;
    if (keyringReachable_) {
        // Set before the notice goes out, so a handler that asks KeyringReachable already gets
        // false.
        keyringReachable_ = false;
        Notify(OnKeyringUnavailable, job.errorString().toStdString());
    }
    return false;
}

void PasswordStore::Later(std::function<void()> work) {
    // Queued even on the same thread, so the work never runs inside the caller; destroying
    // context_ drops what is still waiting.
    QMetaObject::invokeMethod(context_.get(), std::move(work), Qt::QueuedConnection);
}

} // namespace lumo
