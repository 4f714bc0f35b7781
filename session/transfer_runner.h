// TransferRunner: hands the list's queued rows, in order, to the pool's free connections. A folder row is
// expanded first, over a connection of its own: a remote folder is listed and its counterpart made on the
// local side, a local folder is read and its counterpart made on the server; its files and subfolders take
// its place in the list. Before a file whose target exists starts, the question is asked
// (OverwriteQuestions), one at a time; rows behind it that need no answer go on meanwhile. "All" (and "All if
// newer") holds for the rest of the set the row came with.
//
// A download writes "name.part" beside its target and puts it in the target's place once whole, so a file
// never stands half written under its own name. A connection that drops mid-file is replaced and the file
// resumed (the engine checks that a download's part continues the remote file), after a pause that grows,
// up to kMostReconnects times; the next drop fails the row with the reason.
#pragma once

#include "session/overwrite_questions.h"
#include "session/transfer_connection_pool.h"
#include "session/transfer_list.h"

#include <QElapsedTimer>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace lumo {

class TransferRunner {
public:
    static constexpr int kMostReconnects = 3;
    static constexpr std::chrono::milliseconds kFirstReconnectPause{1000};

    TransferRunner(TransferList& list, TransferConnectionPool& pool, OverwriteQuestions& questions,
                   TransferConnection::LogSink log);
    TransferRunner(const TransferRunner&) = delete;
    TransferRunner& operator=(const TransferRunner&) = delete;
    ~TransferRunner();

    // Appends one set of transfers and starts what can start.
    // `sourceTimes`, where given, holds each transfer's source time (UTC seconds, none where not known), for
    // the overwrite question and its If newer.
    void Add(const std::vector<QueuedTransfer>& transfers,
             const std::vector<std::optional<std::int64_t>>& sourceTimes = {});
    // Hands queued rows to free connections; after a Retry, a reorder, or rows read from the queue file.
    void Start();
    // The first pause before a reconnect; each further one is twice the one before.
    void SetReconnectPause(std::chrono::milliseconds pause) { reconnectPause_ = pause; }
    // Called whenever the runner has nothing in hand: no transfer, listing or question, no reconnect due.
    void SetIdleHandler(std::function<void()> handler) { idleHandler_ = std::move(handler); }
    bool Busy() const;

private:
    enum class JobKind { File, RemoteFolder, LocalFolder, TargetListing };
    struct Job {
        JobKind kind = JobKind::File;
        std::uint64_t id = 0;  // the row; none for a target listing
        std::string directory; // a target listing's remote folder
        TransferConnection* connection = nullptr;
        QElapsedTimer started;
        QElapsedTimer reported; // since the row last showed progress
        std::int64_t base = 0;  // bytes the file held before this operation
        bool stopped = false;
    };
    // What the runner knows of a row beside what the list shows.
    struct Notes {
        std::uint64_t set = 0;
        int drops = 0;
        std::optional<std::int64_t> sourceTime; // UTC seconds, where a listing gave it
        bool decided = false;                   // nothing in the way, or the question answered
        bool resume = false;
        bool freshStart = false;    // a resume was refused: the next attempt starts over
        std::int64_t notBefore = 0; // a reconnect's pause: the clock's milliseconds
    };
    enum class Readiness { Ready, Wait, Handled };

    Notes& NotesOf(std::uint64_t id);
    Readiness Prepare(const TransferRow& row);
    std::optional<TransferConflict> ConflictOf(const TransferRow& row) const;
    std::optional<std::int64_t> TargetTime(const TransferRow& row) const;
    void AskAbout(const TransferRow& row, const TransferConflict& conflict);
    void Answered(std::uint64_t id, const ConflictAnswer& answer);
    void Launch(const TransferRow& row, TransferConnection* connection);
    void LaunchTargetListing(const std::string& directory, TransferConnection* connection);
    void Finished(TransferConnection* connection, const TransferConnection::Result& result);
    void FileFinished(Job& job, const TransferConnection::Result& result);
    void RemoteFolderListed(Job& job, TransferConnection& connection,
                            const TransferConnection::Result& result);
    void LocalFolderMade(Job& job, const TransferConnection::Result& result);
    void TargetListed(Job& job, TransferConnection& connection, const TransferConnection::Result& result);
    // The connection went with the row's operation: a reconnect after a pause, or the row fails.
    void Dropped(std::uint64_t id, const std::string& reason);
    void Progress(TransferConnection* connection, std::int64_t bytes);
    void Stop(std::uint64_t id);
    void Unreachable(const std::string& reason);
    void CancelSet(std::uint64_t set);
    void ExpandInto(std::uint64_t id, const std::vector<QueuedTransfer>& children,
                    const std::vector<std::optional<std::int64_t>>& times);
    void WakeAt(std::int64_t when);
    void Log(const std::string& line) const;
    void CheckIdle();

    TransferList& list_;
    TransferConnectionPool& pool_;
    OverwriteQuestions& questions_;
    TransferConnection::LogSink log_;
    std::function<void()> idleHandler_;
    std::chrono::milliseconds reconnectPause_ = kFirstReconnectPause;

    std::map<TransferConnection*, Job> jobs_;
    std::map<std::uint64_t, Notes> notes_;
    std::uint64_t nextSet_ = 1;
    std::set<std::uint64_t> overwriteAll_; // sets answered All
    std::set<std::uint64_t> allIfNewer_;   // sets answered All if newer
    std::optional<std::uint64_t> asked_;   // the row whose question is open
    // Remote folders an upload goes to: the names they hold and their times, where listed.
    std::map<std::string, std::map<std::string, std::optional<std::int64_t>>> remoteFolders_;
    bool starting_ = false;
    QElapsedTimer clock_;
    QTimer wake_;
    // Set while the runner lives; a posted answer that outlives it sees it gone.
    std::shared_ptr<bool> alive_;
};

} // namespace lumo
