/*
 * Works off a list of uploads and downloads over several pooled connections at once. Start scans
 * the rows in order, Prepare settles whether a target is in the way, and Launch gives a ready row
 * to a connection, whose result comes back through Finished and leads to the next Start. A folder
 * row is replaced by rows for its contents, which the same scan then picks up. What is known about
 * a row beyond the list itself (its set, source time, decision, drops) is kept in notes by row id,
 * and running work in jobs_ by connection. Dropped transfers are queued again after a growing
 * pause.
 */
#include "session/transfer_runner.h"

#include "session/file_facts.h"
#include "session/transfer_local_disk.h"
#include "session/transfer_paths.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumo {

namespace {

// The least time between two progress reports of one job, so a row changes at most about ten times
// a second.
constexpr qint64 kProgressIntervalMs = 100;

// What the overwrite question shows of a file whose time a listing gave in UTC seconds, or did not give;
// a size below 0 is not known.
FileFacts FactsAt(std::int64_t size, std::optional<std::int64_t> utc) {
    // The size is set last because it must hold with or without a time: FactsAt(-1, t) gives a
    // time and no size, FactsAt(500, nullopt) a size and no time.
    FileFacts facts;
    if (utc)
        facts = LocalTimeFacts(size, static_cast<std::time_t>(*utc));
    facts.size = size >= 0 ? std::optional<std::int64_t>(size) : std::nullopt;
    return facts;
}

// Works on the text alone: "/pub/a.txt" gives "/pub", "/a.txt" gives "/", and "a.txt" gives ".".
// Its results are the keys of remoteFolders_, so a folder has to be spelled the same way wherever
// it is looked up.
std::string ParentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The part lies in the target's own directory, so the rename that ends a download stays within one
// directory and can replace the target in a single step.
std::string PartPathOf(const std::string& target) {
    return ParentOf(target) + "/" + PartName(NamePart(target));
}

// A local file's size and modification time; none when nothing is there.
struct LocalFacts {
    std::int64_t size = 0;
    std::int64_t modify = 0;
};
// lstat does not follow links: a link gives its own size and time, and a link that leads nowhere
// still counts as something being there.
std::optional<LocalFacts> LocalFactsOf(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return std::nullopt;
    return LocalFacts{static_cast<std::int64_t>(info.st_size),
                      static_cast<std::int64_t>(info.st_mtim.tv_sec)};
}

} // namespace

// The three sources of new work all lead back to Start: the wake timer, a connection becoming
// available, and completions. The callbacks hold a bare this, so the destructor has to take them
// back.
TransferRunner::TransferRunner(TransferList& list, TransferConnectionPool& pool,
                               OverwriteQuestions& questions, TransferConnection::LogSink log)
    : list_(list), pool_(pool), questions_(questions), log_(std::move(log)),
      alive_(std::make_shared<bool>(true)) {
    clock_.start();
    wake_.setSingleShot(true);
    QObject::connect(&wake_, &QTimer::timeout, [this] { Start(); });
    list_.SetStopHandler([this](std::uint64_t id) { Stop(id); });
    TransferConnectionPool::Events events;
    events.available = [this] { Start(); };
    events.unreachable = [this](const std::string& reason) { Unreachable(reason); };
    pool_.SetEvents(std::move(events));
}

// Answers already posted to the event loop by AskAbout check alive_ before they touch the runner.
// The handlers and the events of running connections are cleared too, since the list, the pool and
// its connections are only referred to and may call later.
TransferRunner::~TransferRunner() {
    *alive_ = false;
    list_.SetStopHandler({});
    pool_.SetEvents({});
    for (auto& [connection, job] : jobs_)
        connection->SetEvents({});
}

// Rows added in one call share a set number, which is the reach of "All", "All if newer" and
// Cancel. sourceTimes runs parallel to transfers and may be shorter; a row without an entry has an
// unknown source time.
void TransferRunner::Add(const std::vector<QueuedTransfer>& transfers,
                         const std::vector<std::optional<std::int64_t>>& sourceTimes) {
    const std::uint64_t set = nextSet_++;
    const std::vector<std::uint64_t> ids = list_.Append(transfers);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        Notes& notes = NotesOf(ids[i]);
        notes.set = set;
        if (i < sourceTimes.size())
            notes.sourceTime = sourceTimes[i];
    }
    Start();
}

// An open question and an armed wake timer count as work too, so the idle handler does not run
// while a row waits for an answer or for its reconnect pause.
bool TransferRunner::Busy() const {
    return !jobs_.empty() || asked_ || wake_.isActive();
}

// Creates the notes on first use, so callers need not check. Set numbers come from the same
// counter as in Add and are not shared with any other set.
TransferRunner::Notes& TransferRunner::NotesOf(std::uint64_t id) {
    auto [found, added] = notes_.try_emplace(id);
    if (added)
        found->second.set = nextSet_++; // a row read from the queue file is a set of its own
    return found->second;
}

// Scans the whole list and launches rows until the pool has no connection to give. It can be
// called after any change, since rows that are not ready are passed over. A call made from inside
// the scan returns at once; two nested scans could otherwise launch the same row twice.
void TransferRunner::Start() {
    if (starting_)
        return;
    starting_ = true;
    std::int64_t earliestWake = -1;
    for (std::size_t index = 0; index < list_.Rows().size(); ++index) {
        const TransferRow& row = list_.Rows()[index];
        // A row whose question is open is still Queued, so it has to be passed over by its id.
        if (row.transfer.state != QueueState::Queued || asked_ == row.id)
            continue;
        Notes& notes = NotesOf(row.id);
        if (notes.notBefore > clock_.elapsed()) {
            if (earliestWake < 0 || notes.notBefore < earliestWake)
                earliestWake = notes.notBefore;
            continue;
        }
        const std::uint64_t id = row.id;
        const Readiness readiness = Prepare(row);
        if (readiness != Readiness::Ready)
            continue; // the list may have changed: the rows before stay as they were
        // The row is looked up again by id after this call, because the reference from the top of
        // the loop may no longer hold. If the row is gone, the connection goes straight back to
        // the pool.
        TransferConnection* connection = pool_.Acquire();
        if (!connection)
            break;
        if (const TransferRow* still = list_.Find(id))
            Launch(*still, connection);
        else
            pool_.Release(connection);
    }
    starting_ = false;
    if (earliestWake >= 0)
        WakeAt(earliestWake);
    CheckIdle();
}

// Decides whether a row may start. Wait leaves it queued for a later scan; Handled means that it
// was skipped or its question was opened. Folder rows need no decision, as an existing folder is
// simply filled. Once notes.decided is set, the checks are not repeated, so a reconnect does not
// ask again.
TransferRunner::Readiness TransferRunner::Prepare(const TransferRow& row) {
    if (row.transfer.folder)
        return Readiness::Ready;
    Notes& notes = NotesOf(row.id);
    if (notes.decided)
        return Readiness::Ready;
    if (row.transfer.direction == QueueDirection::Upload) {
        // An upload can only be checked against a listing of its target folder, which is fetched
        // once and kept. For "/pub/a.txt" and "/pub/b.txt" the first row starts the listing of
        // "/pub"; the second finds that job running and waits, instead of using another connection
        // for the same listing.
        const std::string folder = ParentOf(row.transfer.remotePath);
        if (remoteFolders_.count(folder) == 0) {
            for (const auto& [connection, job] : jobs_)
                if (job.kind == JobKind::TargetListing && job.directory == folder)
                    return Readiness::Wait;
            TransferConnection* connection = pool_.Acquire();
            if (connection)
                LaunchTargetListing(folder, connection);
            return Readiness::Wait;
        }
    }
    const std::optional<TransferConflict> conflict = ConflictOf(row);
    if (!conflict) {
        notes.decided = true;
        return Readiness::Ready;
    }
    if (overwriteAll_.count(notes.set) != 0) {
        notes.decided = true;
        return Readiness::Ready;
    }
    if (allIfNewer_.count(notes.set) != 0) {
        const std::optional<std::int64_t> target = TargetTime(row);
        // The comparison needs both times. A source at 200 replaces a target at 100; a source at
        // 100 against a target at 100 is skipped, because equal is not newer. With either time
        // unknown, control falls through to the question.
        if (notes.sourceTime && target) {
            if (*notes.sourceTime > *target) {
                notes.decided = true;
                return Readiness::Ready;
            }
            list_.SetState(row.id, QueueState::Skipped, "the target is not older");
            return Readiness::Handled;
        }
    }
    // Only one question is open at a time. Other conflicting rows stay queued, and the Start that
    // follows the answer looks at them again, when an "All" may already have settled them.
    if (asked_)
        return Readiness::Wait;
    AskAbout(row, *conflict);
    return Readiness::Handled;
}

// Returns what stands in the way of a row, or nothing when the target is free. An upload is
// checked against the names kept in remoteFolders_, a download against the local disk as it is
// now.
std::optional<TransferConflict> TransferRunner::ConflictOf(const TransferRow& row) const {
    TransferConflict conflict;
    const auto notes = notes_.find(row.id);
    if (row.transfer.direction == QueueDirection::Upload) {
        const auto folder = remoteFolders_.find(ParentOf(row.transfer.remotePath));
        if (folder == remoteFolders_.end())
            return std::nullopt;
        const auto entry = folder->second.find(NamePart(row.transfer.remotePath));
        if (entry == folder->second.end())
            return std::nullopt;
        conflict.path = row.transfer.remotePath;
        conflict.source = LocalFileFacts(AT_FDCWD, row.transfer.localPath);
        // The kept entry is a name with an optional time and no size, hence -1. A name without a
        // time is still a conflict.
        conflict.target = FactsAt(-1, entry->second);
        return conflict;
    }
    const std::string& target = row.transfer.localPath;
    const std::string part = PartPathOf(target);
    struct stat info {};
    const bool targetThere = ::lstat(target.c_str(), &info) == 0;
    const bool partThere = LocalFactsOf(part).has_value();
    // A part on its own is a conflict as well: the target is free, but the question can offer to
    // resume the part.
    if (!targetThere && !partThere)
        return std::nullopt;
    conflict.path = target;
    if (partThere)
        conflict.partPath = part;
    if (targetThere && S_ISLNK(info.st_mode)) {
        conflict.isLink = true;
        std::string linkTarget(4096, '\0');
        // readlink reports the length and adds no terminating zero, so the string is cut to that
        // length. On failure it returns -1 and the link target stays empty.
        const ssize_t length = ::readlink(target.c_str(), linkTarget.data(), linkTarget.size());
        linkTarget.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
        conflict.linkTarget = linkTarget;
    }
    if (notes != notes_.end())
        conflict.source = FactsAt(row.transfer.size, notes->second.sourceTime);
    else
        conflict.source = FactsAt(row.transfer.size, std::nullopt);
    conflict.target = LocalFileFacts(AT_FDCWD, target);
    conflict.resumeRefused = notes != notes_.end() && notes->second.freshStart;
    return conflict;
}

// Gives no time both when nothing is at the target and when its time is unknown; callers treat the
// two alike. For a local link it is the time of the link itself.
std::optional<std::int64_t> TransferRunner::TargetTime(const TransferRow& row) const {
    if (row.transfer.direction == QueueDirection::Download) {
        const std::optional<LocalFacts> facts = LocalFactsOf(row.transfer.localPath);
        if (!facts)
            return std::nullopt;
        return facts->modify;
    }
    const auto folder = remoteFolders_.find(ParentOf(row.transfer.remotePath));
    if (folder == remoteFolders_.end())
        return std::nullopt;
    const auto entry = folder->second.find(NamePart(row.transfer.remotePath));
    return entry == folder->second.end() ? std::nullopt : entry->second;
}

// asked_ is set before the question is put, so a Start that runs while the question is being shown
// neither asks about another row nor picks this one up.
void TransferRunner::AskAbout(const TransferRow& row, const TransferConflict& conflict) {
    asked_ = row.id;
    const std::uint64_t id = row.id;
    std::weak_ptr<bool> alive = alive_;
    // The answer is taken once the call that gives it has returned, whenever it comes.
    questions_.Ask(conflict, [this, id, alive](const ConflictAnswer& answer) {
        QTimer::singleShot(0, [this, id, alive, answer] {
            // Checked when the timer fires, not when the answer is given: the runner may have been
            // destroyed between the two.
            if (const auto living = alive.lock(); living && *living)
                Answered(id, answer);
        });
    });
}

// Takes an answer only for the row still being asked about. If that row was removed or left the
// Queued state meanwhile, the answer is dropped and the scan goes on, as the closed question may
// have held up other rows.
void TransferRunner::Answered(std::uint64_t id, const ConflictAnswer& answer) {
    if (asked_ != id)
        return;
    asked_.reset();
    const TransferRow* row = list_.Find(id);
    if (!row || row->transfer.state != QueueState::Queued) {
        Start();
        return;
    }
    Notes& notes = NotesOf(id);
    switch (answer.choice) {
    case TOverwriteChoice::ocAll:
        overwriteAll_.insert(notes.set);
        notes.decided = true;
        break;
    case TOverwriteChoice::ocAllNewer:
        allIfNewer_.insert(notes.set);
        break; // this file too is decided by its time, or asked about again
    case TOverwriteChoice::ocNewer: {
        const std::optional<std::int64_t> target = TargetTime(*row);
        // For this single answer an unknown time on either side counts as not newer, and the file
        // is skipped. Under "All if newer" the same file would be asked about.
        if (!notes.sourceTime || !target || *notes.sourceTime <= *target) {
            list_.SetState(id, QueueState::Skipped, "the target is not older");
            break;
        }
        notes.decided = true;
        break;
    }
    case TOverwriteChoice::ocOverwrite:
        notes.decided = true;
        break;
    case TOverwriteChoice::ocSkip:
        list_.SetState(id, QueueState::Skipped);
        break;
    case TOverwriteChoice::ocCancel:
        CancelSet(notes.set);
        break;
    // decided stays false here, so the next Prepare checks the new path like that of a fresh row.
    case TOverwriteChoice::ocSaveAs:
        // The new path may hold a file too: it is looked at (and asked about) again.
        if (row->transfer.direction == QueueDirection::Upload)
            list_.SetRemotePath(id, answer.path);
        else
            list_.SetLocalPath(id, answer.path);
        break;
    case TOverwriteChoice::ocResume:
        notes.decided = true;
        notes.resume = true;
        break;
    }
    Start();
}

// Reaches only the rows of the set that are still queued; those in transit run to their end. The
// ids are gathered first, so the list is not changed while its rows are being walked.
void TransferRunner::CancelSet(std::uint64_t set) {
    std::vector<std::uint64_t> cancelled;
    for (const TransferRow& row : list_.Rows())
        if (row.transfer.state == QueueState::Queued && NotesOf(row.id).set == set)
            cancelled.push_back(row.id);
    for (const std::uint64_t id : cancelled)
        list_.SetState(id, QueueState::Skipped, "cancelled");
}

// Starts the one operation a row needs: List for a folder to download, MakeDirectory for a folder
// to upload, else the file itself. In each branch the job is put into jobs_ before the connection
// is told to begin, because Finished and Progress find it there and ignore a connection without a
// job. transfer refers into the list and is read after SetState and SetSize, so those calls must
// leave the rows in place.
void TransferRunner::Launch(const TransferRow& row, TransferConnection* connection) {
    Job job;
    job.id = row.id;
    job.connection = connection;
    job.started.start();
    const QueuedTransfer& transfer = row.transfer;
    Notes& notes = NotesOf(row.id);
    TransferConnection::Events events;
    events.done = [this, connection](const TransferConnection::Result& result) {
        Finished(connection, result);
    };
    events.progress = [this, connection](std::int64_t bytes) { Progress(connection, bytes); };
    connection->SetEvents(std::move(events));
    list_.SetState(row.id, QueueState::InTransit);
    if (transfer.folder) {
        job.kind =
            transfer.direction == QueueDirection::Download ? JobKind::RemoteFolder : JobKind::LocalFolder;
        jobs_[connection] = job;
        if (job.kind == JobKind::RemoteFolder)
            connection->List(transfer.remotePath);
        else
            connection->MakeDirectory(transfer.remotePath);
        return;
    }
    job.kind = JobKind::File;
    if (transfer.direction == QueueDirection::Download) {
        const std::string part = PartPathOf(transfer.localPath);
        // freshStart outranks resume: once the server side has refused to continue a file, its
        // later attempts begin at zero, even where a drop sets resume again.
        bool resume = notes.resume && !notes.freshStart;
        if (resume && !LocalFactsOf(part) && LocalFactsOf(transfer.localPath))
            std::rename(transfer.localPath.c_str(), part.c_str()); // Resume continues the target itself
        const std::optional<LocalFacts> held = LocalFactsOf(part);
        resume = resume && held.has_value();
        // base is the count that this run's bytes are added to. A resumed download steps back by
        // the overlap: were that 100 bytes, a part of 1000 would give 900, and a part of 50 would
        // give 0 instead of a negative count.
        job.base = resume ? std::max<std::int64_t>(0, held->size - TLumoFtp::kResumeOverlap) : 0;
        jobs_[connection] = job;
        connection->Download(transfer.remotePath, part, resume);
        return;
    }
    const bool resume = notes.resume && !notes.freshStart;
    // The local side cannot tell how much the server holds, so a resumed upload counts on from
    // what the row had recorded as done.
    job.base = resume ? transfer.done : 0;
    if (const std::optional<LocalFacts> facts = LocalFactsOf(transfer.localPath))
        list_.SetSize(row.id, facts->size);
    jobs_[connection] = job;
    connection->Upload(transfer.localPath, transfer.remotePath, resume);
}

// This job belongs to no row, so it has a directory in place of an id, and no progress event. It
// takes a pooled connection like a transfer does, and TargetListed stores what it finds.
void TransferRunner::LaunchTargetListing(const std::string& directory, TransferConnection* connection) {
    Job job;
    job.kind = JobKind::TargetListing;
    job.directory = directory;
    job.connection = connection;
    job.started.start();
    TransferConnection::Events events;
    events.done = [this, connection](const TransferConnection::Result& result) {
        Finished(connection, result);
    };
    connection->SetEvents(std::move(events));
    jobs_[connection] = job;
    connection->List(directory);
}

// The single end of every job. The job is copied and removed first, so the connection counts as
// free of it while the outcome is handled. The connection itself goes back to the pool only after
// the handlers ran, as two of them still read its Entries. A dropped one is discarded instead of
// being reused.
void TransferRunner::Finished(TransferConnection* connection, const TransferConnection::Result& result) {
    const auto found = jobs_.find(connection);
    if (found == jobs_.end())
        return;
    Job job = found->second;
    jobs_.erase(found);
    connection->SetEvents({});
    const bool dropped = result.outcome == TransferConnection::Outcome::Dropped;
    switch (job.kind) {
    case JobKind::File:
        FileFinished(job, result);
        break;
    case JobKind::RemoteFolder:
        RemoteFolderListed(job, *connection, result);
        break;
    case JobKind::LocalFolder:
        LocalFolderMade(job, result);
        break;
    case JobKind::TargetListing:
        TargetListed(job, *connection, result);
        break;
    }
    if (dropped)
        pool_.Discard(connection);
    else
        pool_.Release(connection);
    Start();
}

// Turns a file's outcome into the row's final state, or into another attempt. The transfer is
// copied because the list is changed while its paths are still needed.
void TransferRunner::FileFinished(Job& job, const TransferConnection::Result& result) {
    const TransferRow* row = list_.Find(job.id);
    if (!row)
        return;
    const QueuedTransfer transfer = row->transfer;
    Notes& notes = NotesOf(job.id);
    switch (result.outcome) {
    case TransferConnection::Outcome::Done:
        if (transfer.direction == QueueDirection::Download) {
            const std::string part = PartPathOf(transfer.localPath);
            // rename replaces an existing target in one step, and a link in its place is itself
            // replaced, not followed. If it fails, the target stays as it was and the complete
            // part is kept and named in the row.
            if (std::rename(part.c_str(), transfer.localPath.c_str()) != 0) {
                list_.SetState(job.id, QueueState::Failed,
                               "the whole file lies in " + part + ", which could not take its place");
                return;
            }
            if (const std::optional<LocalFacts> facts = LocalFactsOf(transfer.localPath)) {
                list_.SetSize(job.id, facts->size);
                list_.SetProgress(job.id, facts->size, 0);
            }
        } else {
            // The uploaded name is added to the kept listing without a time. A later row with the
            // same remote path therefore meets a conflict, although the folder is not listed
            // again.
            remoteFolders_[ParentOf(transfer.remotePath)][NamePart(transfer.remotePath)] = std::nullopt;
            list_.SetProgress(job.id, job.base + result.bytes, 0);
        }
        list_.SetState(job.id, QueueState::Done);
        return;
    case TransferConnection::Outcome::NotResumed:
        // The row fails for now. When it is queued again it is undecided, so the question returns
        // with resumeRefused set, and the transfer then starts from the beginning.
        notes.freshStart = true;
        notes.decided = false;
        list_.SetState(job.id, QueueState::Failed, "not resumed: " + result.reason);
        return;
    case TransferConnection::Outcome::Failed:
        // A retry asks again, where the target is still in the way.
        notes.decided = notes.resume = false;
        list_.SetState(job.id, QueueState::Failed, job.stopped ? std::string("stopped") : result.reason);
        return;
    case TransferConnection::Outcome::Dropped:
        // A drop that follows Stop counts as the stop and must not lead to a reconnect.
        if (job.stopped) {
            list_.SetState(job.id, QueueState::Failed, "stopped");
            return;
        }
        Dropped(job.id, result.reason);
        return;
    }
}

// Queues a row again after its connection was lost, or fails it once the drops exceed
// kMostReconnects. The count covers the row's whole life in the notes and is not reset by progress
// in between. decided is left alone, so the next attempt goes on without a question.
void TransferRunner::Dropped(std::uint64_t id, const std::string& reason) {
    Notes& notes = NotesOf(id);
    ++notes.drops;
    if (notes.drops > kMostReconnects) {
        list_.SetState(id, QueueState::Failed,
                       reason + " (the connection dropped " + std::to_string(notes.drops) + " times)");
        return;
    }
    // The pause doubles with each drop: with a base of 1000 ms the first three are 1000, 2000 and
    // 4000 ms.
    const std::chrono::milliseconds pause = reconnectPause_ * (1 << (notes.drops - 1));
    notes.resume = true;
    // Set before the row becomes Queued, so a scan started by that change already sees the pause.
    notes.notBefore = clock_.elapsed() + pause.count();
    list_.SetState(id, QueueState::Queued, reason);
    const TransferRow* row = list_.Find(id);
    Log("The connection dropped (" + reason + "); " + (row ? row->transfer.remotePath : std::string()) +
        " goes on in " + std::to_string(pause.count()) + " ms, attempt " + std::to_string(notes.drops + 1));
}

// Makes the local folder and replaces the row by its listed entries. Subfolders become folder rows
// of their own, listed when the scan reaches them, so a tree unfolds one level at a time.
void TransferRunner::RemoteFolderListed(Job& job, TransferConnection& connection,
                                        const TransferConnection::Result& result) {
    const TransferRow* row = list_.Find(job.id);
    if (!row)
        return;
    if (result.outcome == TransferConnection::Outcome::Dropped) {
        Dropped(job.id, result.reason);
        return;
    }
    if (result.outcome != TransferConnection::Outcome::Done) {
        list_.SetState(job.id, QueueState::Failed, result.reason);
        return;
    }
    const QueuedTransfer folder = row->transfer;
    // Makes one level only, so the parent must be there already. A folder that exists is filled as
    // it is.
    if (::mkdir(folder.localPath.c_str(), 0777) != 0 && errno != EEXIST) {
        list_.SetState(job.id, QueueState::Failed,
                       "the local folder could not be made: " + std::string(std::strerror(errno)));
        return;
    }
    std::vector<QueuedTransfer> files;
    std::vector<QueuedTransfer> folders;
    std::vector<std::optional<std::int64_t>> fileTimes;
    for (const TransferConnection::Entry& entry : connection.Entries()) {
        // Names come from the server and are joined to a local path, so one that would lead out of
        // the folder is left out. So is a folder that is listed as a link.
        if (!StaysInDirectory(entry.name) || (entry.folder && IsListedLink(entry.name))) {
            Log("Left out: " + RemoteBase(folder.remotePath) + entry.name);
            continue;
        }
        QueuedTransfer child;
        child.direction = QueueDirection::Download;
        child.localPath = LocalBase(folder.localPath) + entry.name;
        child.remotePath = RemoteBase(folder.remotePath) + entry.name;
        child.folder = entry.folder;
        child.size = entry.size;
        if (entry.folder) {
            folders.push_back(std::move(child));
        } else {
            files.push_back(std::move(child));
            fileTimes.push_back(entry.modify);
        }
    }
    // Folders follow the files and have no times, so the list is padded with empty ones: two files
    // and one folder give three times, the last unknown.
    fileTimes.resize(files.size() + folders.size());
    files.insert(files.end(), folders.begin(), folders.end());
    ExpandInto(job.id, files, fileTimes);
}

// Only a drop holds the row back. Any other failure of MakeDirectory is passed over, since the
// folder may exist already; if it does not, its files will fail with their own reasons.
void TransferRunner::LocalFolderMade(Job& job, const TransferConnection::Result& result) {
    const TransferRow* row = list_.Find(job.id);
    if (!row)
        return;
    if (result.outcome == TransferConnection::Outcome::Dropped) {
        Dropped(job.id, result.reason);
        return;
    }
    const QueuedTransfer folder = row->transfer;
    // A folder made just now is empty; one that was there already is listed before its first file.
    if (result.outcome == TransferConnection::Outcome::Done)
        remoteFolders_[folder.remotePath];
    std::vector<LocalEntry> entries;
    if (!ReadLocalDirectory(folder.localPath, &entries)) {
        list_.SetState(job.id, QueueState::Failed, "the local folder could not be read");
        return;
    }
    std::vector<QueuedTransfer> files;
    std::vector<QueuedTransfer> folders;
    for (const LocalEntry& entry : entries) {
        if (entry.kind != LocalEntryKind::File && entry.kind != LocalEntryKind::Directory) {
            Log("Left out: " + LocalBase(folder.localPath) + entry.name);
            continue;
        }
        QueuedTransfer child;
        child.direction = QueueDirection::Upload;
        child.localPath = LocalBase(folder.localPath) + entry.name;
        child.remotePath = RemoteBase(folder.remotePath) + entry.name;
        child.folder = entry.kind == LocalEntryKind::Directory;
        (child.folder ? folders : files).push_back(std::move(child));
    }
    files.insert(files.end(), folders.begin(), folders.end());
    std::vector<std::optional<std::int64_t>> times;
    for (const QueuedTransfer& child : files) {
        const std::optional<LocalFacts> facts = child.folder ? std::nullopt : LocalFactsOf(child.localPath);
        times.push_back(facts ? std::optional<std::int64_t>(facts->modify) : std::nullopt);
    }
    ExpandInto(job.id, files, times);
}

// Puts the children in the row's place and hands on its set, so an earlier "All" or Cancel covers
// them too. The position is worked out before ReplaceWith, which ends the row's id and pointer,
// and relies on the children standing there in the given order. times needs an entry for each
// child, and the row must still be in the list.
void TransferRunner::ExpandInto(std::uint64_t id, const std::vector<QueuedTransfer>& children,
                                const std::vector<std::optional<std::int64_t>>& times) {
    const std::uint64_t set = NotesOf(id).set;
    const TransferRow* row = list_.Find(id);
    const std::size_t at = static_cast<std::size_t>(row - list_.Rows().data());
    list_.ReplaceWith(id, children);
    notes_.erase(id);
    for (std::size_t i = 0; i < children.size(); ++i) {
        Notes& notes = NotesOf(list_.Rows()[at + i].id);
        notes.set = set;
        notes.sourceTime = times[i];
    }
}

void TransferRunner::TargetListed(Job& job, TransferConnection& connection,
                                  const TransferConnection::Result& result) {
    if (result.outcome == TransferConnection::Outcome::Dropped)
        return; // listed again over another connection
    // Creates the entry even when the listing failed, so Prepare does not ask for the same folder
    // again and again. After a drop no entry is made, which is what brings the new listing about.
    auto& names = remoteFolders_[job.directory];
    if (result.outcome != TransferConnection::Outcome::Done)
        return; // a folder that cannot be listed holds nothing in the way; its uploads say the rest
    for (const TransferConnection::Entry& entry : connection.Entries())
        if (!entry.folder)
            names[entry.name] = entry.modify;
}

void TransferRunner::Progress(TransferConnection* connection, std::int64_t bytes) {
    const auto found = jobs_.find(connection);
    if (found == jobs_.end() || found->second.kind != JobKind::File)
        return;
    Job& job = found->second;
    // A row change repaints the queue and wakes whatever follows the list: a few a second, not one per
    // block; the file's end sets its last count.
    if (job.reported.isValid() && job.reported.elapsed() < kProgressIntervalMs)
        return;
    job.reported.start();
    // The rate counts this run's bytes alone, while the row shows them on top of base: with a base
    // of 900, 300 bytes in 2 seconds show as 1200 done at 150 a second. The lower limit of 1 ms
    // avoids a division by zero.
    const double seconds = static_cast<double>(std::max<qint64>(1, job.started.elapsed())) / 1000.0;
    list_.SetProgress(job.id, job.base + bytes, static_cast<double>(bytes) / seconds);
}

// Acts on file jobs only; a folder being listed or made runs on. The mark is set before the
// connection is stopped, so the result is reported as stopped and not retried.
void TransferRunner::Stop(std::uint64_t id) {
    for (auto& [connection, job] : jobs_) {
        if (job.id != id || job.kind != JobKind::File)
            continue;
        job.stopped = true;
        connection->Stop();
    }
}

void TransferRunner::Unreachable(const std::string& reason) {
    Log("No transfer connection could be opened: " + reason);
    // The rows waiting for a reconnect count it as one more drop; the others wait for the next start.
    std::vector<std::uint64_t> reconnecting;
    for (const TransferRow& row : list_.Rows())
        if (row.transfer.state == QueueState::Queued && NotesOf(row.id).drops > 0)
            reconnecting.push_back(row.id);
    for (const std::uint64_t id : reconnecting)
        Dropped(id, reason);
    // With no row waiting to reconnect, every queued row fails, so the Start below finds none to
    // request a connection for.
    if (reconnecting.empty()) {
        for (const TransferRow& row : list_.Rows())
            if (row.transfer.state == QueueState::Queued)
                reconnecting.push_back(row.id);
        for (const std::uint64_t id : reconnecting)
            list_.SetState(id, QueueState::Failed, "no connection: " + reason);
    }
    Start();
}

// Keeps a timer that fires sooner: if 300 ms remain and 500 are asked for, nothing changes. The
// scan it starts arms the timer again for rows whose pause is not yet over.
void TransferRunner::WakeAt(std::int64_t when) {
    const std::int64_t wait = std::max<std::int64_t>(0, when - clock_.elapsed());
    if (wake_.isActive() && wake_.remainingTime() <= wait)
        return;
    wake_.start(static_cast<int>(wait));
}

// Runs at the end of each full scan, so the handler may be called several times while nothing is
// going on.
void TransferRunner::CheckIdle() {
    if (!Busy() && idleHandler_)
        idleHandler_();
}

void TransferRunner::Log(const std::string& line) const {
    if (log_)
        log_(line);
}

} // namespace lumo
