#include "session/transfer_queue.h"

#include "session/transfer_local_disk.h"
#include "session/transfer_log_lines.h"
#include "session/transfer_paths.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <utility>

namespace lumo {

namespace {

// The connection-ended report names this many entries and counts the rest.
constexpr std::size_t kLeftNamedAtMost = 10;

QueuedPath TakeFront(std::deque<QueuedPath>& list) {
    QueuedPath front = std::move(list.front());
    list.pop_front();
    return front;
}

std::unordered_set<std::string> FileNames(const std::vector<TransferItem>& items) {
    std::unordered_set<std::string> names;
    for (const TransferItem& item : items) {
        if (!item.isDirectory)
            names.insert(item.name);
    }
    return names;
}

} // namespace

TransferQueue::TransferQueue(TransferEngine& engine, TransferWindow& window)
    : engine_(engine), window_(window) {}

bool TransferQueue::DownloadTreePending() const {
    return awaiting_ == Awaiting::DownloadDirEntered || awaiting_ == Awaiting::DownloadDirListed;
}

bool TransferQueue::UploadTreePending() const {
    return awaiting_ == Awaiting::UploadDirCreated || awaiting_ == Awaiting::UploadDirEntered ||
           awaiting_ == Awaiting::UploadDirListed;
}

void TransferQueue::Clear() {
    files_.clear();
    directories_.clear();
    questionTicket_.reset();
    folderTimes_.Clear();
}

// ---- Forming a set

void TransferQueue::StartUpload(const std::string& localDirectory,
                                const std::vector<TransferItem>& selection) {
    if (selection.empty() || Running())
        return;
    Clear();
    Form(LocalBase(localDirectory), RemoteBase(engine_.CurrentDirectory()), selection, false);
    BeginUploadSet();
}

void TransferQueue::StartUploadOfPaths(const std::vector<std::string>& localPaths) {
    if (localPaths.empty() || Running())
        return;
    Clear();
    const std::string remoteBase = RemoteBase(engine_.CurrentDirectory());
    for (const std::string& path : localPaths) {
        const std::size_t slash = path.rfind('/');
        const std::string directory = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
        TransferItem item{NamePart(path), false};
        switch (KindOfLocalEntry(path)) {
        case LocalEntryKind::File:
            break;
        case LocalEntryKind::Directory:
        case LocalEntryKind::LinkToDirectory: // chosen by the user, as the local pane offers it
            item.isDirectory = true;
            break;
        case LocalEntryKind::Other:
            window_.Log(NotAFileLine(path));
            continue;
        }
        Form(directory, remoteBase, {item}, false);
    }
    BeginUploadSet();
}

// Opens the set formed from local entries and starts its first step.
void TransferQueue::BeginUploadSet() {
    if (files_.empty() && directories_.empty())
        return;
    // No listing is fetched while the set's own files go: the pane shows their target directory.
    remoteFiles_ = FileNames(window_.RemoteItems());
    serverChanged_ = false;
    BeginSet(Direction::Upload);
}

void TransferQueue::StartDownload(const std::vector<TransferItem>& selection,
                                  const std::string& localDirectory) {
    if (selection.empty() || Running())
        return;
    Clear();
    // The folder the user chose, links on the way included; nothing below it is reached through a link.
    int error = 0;
    downloadRoot_ = LocalFolder::Open(localDirectory, &error);
    downloadFolder_ = LocalFolder::Open(localDirectory, &error);
    if (!downloadFolder_.IsOpen()) {
        window_.Log(UnreadableDirectoryLine(localDirectory));
        CloseDownloadFolders();
        return;
    }
    Form(RemoteBase(engine_.CurrentDirectory()), LocalBase(localDirectory), selection, true);
    if (files_.empty() && directories_.empty()) {
        CloseDownloadFolders();
        return;
    }
    BeginSet(Direction::Download);
}

void TransferQueue::BeginSet(Direction direction) {
    direction_ = direction;
    overwriteAll_ = false;
    overwriteNewer_ = false;
    resumeRefused_.clear();
    window_.OpenProgress();
    window_.BeginPaneBusy();
    DecideThenGoOn(NextFile::FirstOfSet);
}

// Queues the items behind what is queued already: files to the file list, directories to the directory
// list, each joined to its base on both sides.
void TransferQueue::Form(const std::string& sourceBase, const std::string& targetBase,
                         const std::vector<TransferItem>& items, bool remoteSource) {
    for (const TransferItem& item : items) {
        if (!AdmitName(sourceBase, item, remoteSource))
            continue;
        QueuedPath path{sourceBase + item.name, targetBase + item.name};
        if (remoteSource && item.isDirectory)
            folderTimes_.Queued(path.target, item.modified);
        (item.isDirectory ? directories_ : files_).push_back(std::move(path));
    }
}

// Whether the entry may be joined to a path on the other side. The directory's own "." and ".." entries
// are left out quietly; anything else refused is named in the log.
bool TransferQueue::AdmitName(const std::string& directoryBase, const TransferItem& item, bool remote) {
    if (item.isDirectory && IsDotEntry(item.name))
        return false;
    if (remote && item.isDirectory && IsListedLink(item.name)) {
        window_.Log(RemoteLinkLine(directoryBase + item.name));
        return false;
    }
    if (!StaysInDirectory(item.name)) {
        window_.Log(UnsafeNameLine(directoryBase + item.name));
        return false;
    }
    return true;
}

// ---- The existing-target decision

// The target of a download lies in the folder being filled unless the user typed another path for it.
bool TransferQueue::InDownloadFolder(const std::string& target) const {
    return downloadFolder_.IsOpen() && downloadFolder_.PathOf(NamePart(target)) == target;
}

// What the question says about an existing target; none when nothing is in the way.
std::optional<TransferConflict> TransferQueue::ConflictAt(Direction direction, const QueuedPath& file) const {
    const std::string& target = file.target;
    TransferConflict conflict;
    conflict.path = target;
    conflict.resumeRefused = target == resumeRefused_;
    if (direction == Direction::Upload) {
        if (remoteFiles_.count(NamePart(target)) == 0)
            return std::nullopt;
        conflict.source = LocalFileFacts(AT_FDCWD, file.source);
        conflict.target = window_.RemoteFileFacts(NamePart(target));
        return conflict;
    }
    // The remote pane shows the directory whose files are being fetched.
    conflict.source = window_.RemoteFileFacts(NamePart(file.source));
    if (!InDownloadFolder(target)) {
        if (!LocalFileExists(target))
            return std::nullopt;
        conflict.target = LocalFileFacts(AT_FDCWD, target);
        return conflict;
    }
    const std::string name = NamePart(target);
    const LocalTarget existing = downloadFolder_.Look(name);
    const bool partHeld = downloadFolder_.Look(PartName(name)).kind == LocalTarget::Kind::File;
    const bool inTheWay =
        existing.kind != LocalTarget::Kind::None && existing.kind != LocalTarget::Kind::Directory;
    if (!inTheWay && !partHeld)
        return std::nullopt;
    conflict.isLink = existing.kind == LocalTarget::Kind::Link;
    conflict.linkTarget = existing.linkTarget;
    if (inTheWay)
        conflict.target = LocalFileFacts(downloadFolder_.Descriptor(), name);
    if (partHeld)
        conflict.partPath = downloadFolder_.PathOf(PartName(name));
    return conflict;
}

void TransferQueue::DecideThenGoOn(NextFile next, bool askAgain) {
    nextFile_ = next;
    if (files_.empty() || (overwriteAll_ && !askAgain)) {
        NextFileOrDirectory();
        return;
    }
    resumeNext_ = false;
    DecideHead();
}

// Decides about the head of the file list while its target exists and the answer leaves another head to
// decide (Skip, or Save as: the new name may exist too). After "All if newer" the question is asked only
// where a time is unknown.
void TransferQueue::DecideHead() {
    while (!files_.empty()) {
        const std::optional<TransferConflict> conflict = ConflictAt(direction_, files_.front());
        if (!conflict)
            break;
        if (!overwriteNewer_ || !conflict->SourceIsNewer().has_value()) {
            Ask(*conflict);
            return;
        }
        if (!TakeAnswer(*conflict, TOverwriteChoice::ocNewer, conflict->path))
            break;
    }
    GoOnAfterDecision();
}

// The question is the step's last act: its answer goes on from the event loop.
void TransferQueue::Ask(const TransferConflict& conflict) {
    awaiting_ = Awaiting::OverwriteAnswer;
    questionTicket_ = std::make_shared<int>();
    window_.AskOverwrite(conflict, [this, ticket = std::weak_ptr<int>(questionTicket_),
                                    conflict](TOverwriteChoice answer, const std::string& path) {
        if (ticket.expired())
            return;
        OverwriteAnswered(conflict, answer, path);
    });
}

void TransferQueue::OverwriteAnswered(const TransferConflict& conflict, TOverwriteChoice answer,
                                      const std::string& path) {
    questionTicket_.reset();
    awaiting_ = Awaiting::Nothing;
    if (TakeAnswer(conflict, answer, path))
        DecideHead();
    else
        GoOnAfterDecision();
}

bool TransferQueue::TakeAnswer(const TransferConflict& conflict, TOverwriteChoice answer,
                               const std::string& path) {
    switch (answer) {
    case TOverwriteChoice::ocOverwrite:
        return false;
    case TOverwriteChoice::ocAll:
        overwriteAll_ = true;
        return false;
    case TOverwriteChoice::ocSkip:
        files_.pop_front();
        return true;
    case TOverwriteChoice::ocCancel:
        files_.clear();
        directories_.clear();
        return false;
    case TOverwriteChoice::ocSaveAs:
        files_.front().target = path;
        return true;
    case TOverwriteChoice::ocAllNewer:
    case TOverwriteChoice::ocNewer: {
        if (answer == TOverwriteChoice::ocAllNewer)
            overwriteNewer_ = true;
        // The question offers "if newer" only where both times are known: nothing is replaced on a guess.
        const std::optional<bool> newer = conflict.SourceIsNewer();
        if (newer && *newer)
            return false;
        window_.Log(NotNewerLine(files_.front().target, newer.has_value()));
        files_.pop_front();
        return true;
    }
    case TOverwriteChoice::ocResume:
        if (conflict.ResumeOffered()) {
            resumeNext_ = true;
            return false;
        }
        // The question offered no Resume: nothing is written through a link or onto a refused copy.
        window_.Log(NotResumableLine(conflict.path));
        files_.pop_front();
        return true;
    }
    return false;
}

void TransferQueue::GoOnAfterDecision() {
    if (files_.empty())
        window_.CloseProgress();
    NextFileOrDirectory();
}

void TransferQueue::NextFileOrDirectory() {
    if (direction_ == Direction::Upload) {
        if (!files_.empty())
            StartNextUpload(nextFile_ != NextFile::Following, nextFile_ == NextFile::FirstInFolder);
        else
            NextUploadDirOrEnd();
    } else {
        if (!files_.empty())
            StartNextDownload(nextFile_ != NextFile::FirstOfSet);
        else
            NextDownloadDirOrEnd();
    }
}

// ---- Files

bool TransferQueue::AskAgainAfterRefusedResume() {
    if (engine_.Success() || !engine_.NotResumed())
        return false;
    resumeRefused_ = inTransit_.target;
    files_.push_front(inTransit_);
    return true;
}

void TransferQueue::StartNextUpload(bool logLine, bool indented) {
    inTransit_ = TakeFront(files_);
    if (logLine)
        window_.Log(StartLine(inTransit_.source, indented));
    sending_ = true;
    serverChanged_ = true;
    awaiting_ = Awaiting::FileStored;
    engine_.StoreFile(inTransit_.source, inTransit_.target, resumeNext_);
}

void TransferQueue::StartNextDownload(bool indented) {
    inTransit_ = TakeFront(files_);
    window_.Log(StartLine(inTransit_.target, indented));
    sending_ = false;
    fileStopped_ = false;
    partName_.clear();
    DownloadTarget local;
    local.path = inTransit_.target;
    if (InDownloadFolder(inTransit_.target)) {
        const std::string name = NamePart(inTransit_.target);
        const std::string part = PartName(name);
        const bool partHeld = downloadFolder_.Look(part).kind == LocalTarget::Kind::File;
        const LocalTarget::Kind existing = downloadFolder_.Look(name).kind;
        const bool replaces = existing != LocalTarget::Kind::None && existing != LocalTarget::Kind::Directory;
        // A file that is replaced stays whole until its successor is: that is written beside it first. A
        // resume continues such a part where one is held.
        if (resumeNext_ ? partHeld : replaces || partHeld) {
            if (!resumeNext_)
                downloadFolder_.Remove(part);
            partName_ = part;
        }
        const std::string written = partName_.empty() ? name : partName_;
        local = {downloadFolder_.PathOf(written), downloadFolder_.Descriptor(), written};
    }
    awaiting_ = Awaiting::FileReceived;
    engine_.RetrieveFile(inTransit_.source, local, resumeNext_);
}

// The part of a download that replaces a file: whole, it takes the file's place in one step (a link is
// replaced itself); stopped or failed, the file stays as it was, and the part waits for a Resume.
void TransferQueue::SettlePart() {
    if (partName_.empty())
        return;
    const std::string part = std::exchange(partName_, {});
    const std::string partPath = downloadFolder_.PathOf(part);
    if (engine_.Success() && !fileStopped_) {
        if (const int error = downloadFolder_.Rename(part, NamePart(inTransit_.target)))
            window_.Log(NotReplacedLine(inTransit_.target, partPath, std::strerror(error)));
    } else if (!engine_.NotResumed() && downloadFolder_.Look(part).kind == LocalTarget::Kind::File) {
        window_.Log(PartKeptLine(inTransit_.target, partPath));
    }
    window_.LocalEntryChanged(partPath);
}

void TransferQueue::FileStored() {
    if (awaiting_ != Awaiting::FileStored || EndedWithTheConnection())
        return;
    awaiting_ = Awaiting::Nothing;
    const std::int64_t milliseconds = engine_.TransferTime();
    if (milliseconds != 0)
        window_.Log(UploadDoneLine(engine_.BytesTransferred(), milliseconds));
    window_.ProgressFileDone();
    DecideThenGoOn(NextFile::Following, AskAgainAfterRefusedResume());
}

void TransferQueue::FileReceived() {
    if (awaiting_ != Awaiting::FileReceived)
        return;
    SettlePart();
    window_.LocalEntryChanged(inTransit_.target); // what arrived of it, also when the connection went
    if (EndedWithTheConnection())
        return;
    awaiting_ = Awaiting::Nothing;
    window_.ClearAppBusy();
    window_.ProgressFileDone();
    DecideThenGoOn(NextFile::Following, AskAgainAfterRefusedResume());
}

void TransferQueue::Stop() {
    if (awaiting_ == Awaiting::OverwriteAnswer) {
        OverwriteAnswered({}, TOverwriteChoice::ocCancel, {});
        return;
    }
    // The engine still counts an aborted listing as a success, with only the lines that came before it.
    if (awaiting_ == Awaiting::DownloadDirListed || awaiting_ == Awaiting::UploadDirListed)
        listingStopped_ = true;
    // The engine still counts a stopped download as a success, with only the bytes that came before it.
    if (awaiting_ == Awaiting::FileReceived)
        fileStopped_ = true;
    engine_.Abort();
    window_.ClearAppBusy();
}

// ---- Directory downloads

void TransferQueue::NextDownloadDirOrEnd() {
    if (EnterNextRemoteDir())
        return;
    window_.EndPaneBusy();
    window_.CloseProgress();
}

bool TransferQueue::EnterNextRemoteDir() {
    while (!directories_.empty()) {
        inTransit_ = TakeFront(directories_);
        if (!OpenDownloadFolder(inTransit_.target))
            continue;
        folderTimes_.Entered(inTransit_.target);
        downloadLocalDir_ = inTransit_.target;
        window_.LocalEntryChanged(downloadLocalDir_);
        awaiting_ = Awaiting::DownloadDirEntered;
        engine_.ChangeDirectory(inTransit_.source);
        return true;
    }
    CloseDownloadFolders();
    return false;
}

// The local directory for a directory of the download, entered name by name from the set's folder, each
// made where it is missing; a link or a file in the place of one is not entered, and the log says so.
bool TransferQueue::OpenDownloadFolder(const std::string& target) {
    const std::string base = LocalBase(downloadRoot_.Path());
    if (!downloadRoot_.IsOpen() || target.size() <= base.size() || target.compare(0, base.size(), base) != 0)
        return false;
    LocalFolder folder;
    const LocalFolder* parent = &downloadRoot_;
    for (std::size_t start = base.size(); start <= target.size();) {
        const std::size_t slash = std::min(target.find('/', start), target.size());
        const std::string name = target.substr(start, slash - start);
        start = slash + 1;
        int error = 0;
        LocalFolder next = parent->EnterOrMake(name, &error);
        if (!next.IsOpen()) {
            const LocalTarget inTheWay = parent->Look(name);
            if (inTheWay.kind == LocalTarget::Kind::Link)
                window_.Log(LinkInTheWayLine(parent->PathOf(name), inTheWay.linkTarget));
            else if (inTheWay.kind != LocalTarget::Kind::None &&
                     inTheWay.kind != LocalTarget::Kind::Directory)
                window_.Log(FileInTheWayLine(parent->PathOf(name)));
            else
                window_.Log(NotMadeLine(parent->PathOf(name), std::strerror(error)));
            return false;
        }
        folder = std::move(next);
        parent = &folder;
    }
    downloadFolder_ = std::move(folder);
    return true;
}

void TransferQueue::CloseDownloadFolders() {
    downloadFolder_ = {};
    downloadRoot_ = {};
    for (const std::string& line : folderTimes_.Apply())
        window_.Log(line);
}

void TransferQueue::ContinueDownloadTree() {
    awaiting_ = Awaiting::Nothing;
    const std::string remoteBase = RemoteBase(engine_.CurrentDirectory());
    Form(remoteBase, LocalBase(downloadLocalDir_), window_.RemoteItems(), true);
    DecideThenGoOn(NextFile::FirstInFolder);
}

// ---- Directory uploads

void TransferQueue::NextUploadDir() {
    inTransit_ = TakeFront(directories_);
    uploadLocalDir_ = inTransit_.source;
    uploadRemoteDir_ = inTransit_.target;
    serverChanged_ = true;
    awaiting_ = Awaiting::UploadDirCreated;
    engine_.MakeDirectory(uploadRemoteDir_);
}

void TransferQueue::NextUploadDirOrEnd() {
    if (!directories_.empty())
        NextUploadDir();
    else
        EndUploadSet();
}

// The listing shows the result; the window ends PaneBusy when it has been shown. A set that sent nothing
// leaves the pane as it was.
void TransferQueue::EndUploadSet() {
    window_.CloseProgress();
    if (!serverChanged_) {
        window_.EndPaneBusy();
        return;
    }
    awaiting_ = Awaiting::FinalListing;
    engine_.ListDirectory();
}

void TransferQueue::ContinueUploadTree() {
    awaiting_ = Awaiting::Nothing;
    QueueLocalDirectory();
    DecideThenGoOn(NextFile::FirstInFolder);
}

// Files of UploadLocalDir go to the file list, its subdirectories behind the queued directories. Names
// beginning with "." are sent as files but not as directories; links to directories are never followed.
void TransferQueue::QueueLocalDirectory() {
    const std::string localBase = LocalBase(uploadLocalDir_);
    // The directory just entered, as the upload named it, not as a listing may spell it.
    const std::string remoteBase = RemoteBase(uploadRemoteDir_);
    std::vector<LocalEntry> entries;
    if (!ReadLocalDirectory(uploadLocalDir_, &entries))
        window_.Log(UnreadableDirectoryLine(uploadLocalDir_));
    for (const LocalEntry& entry : entries) {
        QueuedPath path{localBase + entry.name, remoteBase + entry.name};
        switch (entry.kind) {
        case LocalEntryKind::File:
            files_.push_back(std::move(path));
            break;
        case LocalEntryKind::Directory:
            if (entry.name.front() != '.')
                directories_.push_back(std::move(path));
            break;
        case LocalEntryKind::LinkToDirectory:
            window_.Log(LocalLinkLine(path.source));
            break;
        case LocalEntryKind::Other:
            window_.Log(NotAFileLine(path.source));
            break;
        }
    }
}

// ---- Directory steps

bool TransferQueue::DirectoryCreated() {
    if (awaiting_ != Awaiting::UploadDirCreated)
        return false;
    if (EndedWithTheConnection())
        return true;
    // A directory the server refused to make may exist already; it is entered all the same.
    uploadDirIsNew_ = engine_.Success();
    awaiting_ = Awaiting::UploadDirEntered;
    engine_.ChangeDirectory(uploadRemoteDir_);
    return true;
}

bool TransferQueue::DirectoryChanged() {
    const Awaiting step = awaiting_;
    if (step != Awaiting::UploadDirEntered && step != Awaiting::DownloadDirEntered)
        return false;
    if (EndedWithTheConnection())
        return true;
    awaiting_ = Awaiting::Nothing;
    const bool entered = engine_.Success();
    if (step == Awaiting::UploadDirEntered) {
        if (!entered) {
            // Its files would land in whatever directory the server kept us in.
            window_.Log(NotEnteredLine(uploadRemoteDir_));
            NextUploadDirOrEnd();
        } else if (uploadDirIsNew_) {
            window_.Log(kWaitingForListing);
            remoteFiles_.clear();
            ContinueUploadTree();
        } else {
            // It existed already: its listing tells which files would be replaced.
            window_.Log(kWaitingForListing);
            listingStopped_ = false;
            awaiting_ = Awaiting::UploadDirListed;
            engine_.ListDirectory();
        }
    } else if (!entered) {
        // Listing the unchanged directory would queue it again, without end.
        window_.Log(NotEnteredLine(inTransit_.source));
        if (!EnterNextRemoteDir()) {
            // The engine took the refused name for the current directory; the listing sets that right
            // before anything else is formed from it.
            window_.CloseProgress();
            awaiting_ = Awaiting::FinalListing;
            engine_.ListDirectory();
        }
    } else {
        window_.Log(kWaitingForListing);
        listingStopped_ = false;
        awaiting_ = Awaiting::DownloadDirListed;
        engine_.ListDirectory();
    }
    return true;
}

bool TransferQueue::ListingShown() {
    if (awaiting_ != Awaiting::Nothing && EndedWithTheConnection())
        return false;
    // A listing cut short or not made shows too little: a download would miss files, an upload would
    // replace them without a question. The directory is skipped, its subdirectories with it.
    const bool listed = engine_.Success() && !listingStopped_;
    switch (awaiting_) {
    case Awaiting::DownloadDirListed:
        if (!listed) {
            awaiting_ = Awaiting::Nothing;
            window_.Log(NotListedLine(inTransit_.source));
            NextDownloadDirOrEnd();
            return true;
        }
        ContinueDownloadTree();
        return true;
    case Awaiting::UploadDirListed:
        if (!listed) {
            awaiting_ = Awaiting::Nothing;
            window_.Log(NotListedLine(uploadRemoteDir_));
            NextUploadDirOrEnd();
            return true;
        }
        remoteFiles_ = FileNames(window_.RemoteItems());
        ContinueUploadTree();
        return true;
    case Awaiting::FinalListing:
        awaiting_ = Awaiting::Nothing;
        return false;
    default:
        return false;
    }
}

// ---- The end of a connection

void TransferQueue::ClearPendingTrees() {
    if (DownloadTreePending() || UploadTreePending())
        awaiting_ = Awaiting::Nothing;
}

bool TransferQueue::EndedWithTheConnection() {
    if (engine_.Connected())
        return false;
    ConnectionEnded();
    return true;
}

void TransferQueue::ConnectionEnded() {
    if (!Running() && files_.empty() && directories_.empty())
        return;
    LogWhatWasLeft();
    awaiting_ = Awaiting::Nothing;
    Clear();
    CloseDownloadFolders();
    window_.CloseProgress();
}

void TransferQueue::LogWhatWasLeft() {
    std::vector<std::pair<std::string, bool>> left; // path, and whether it names a directory
    switch (awaiting_) {
    case Awaiting::Nothing:
    case Awaiting::FinalListing:
    case Awaiting::OverwriteAnswer: // the file asked about is the head of the list
        break;
    case Awaiting::FileStored:
    case Awaiting::FileReceived:
        left.emplace_back(inTransit_.source, false);
        break;
    default:
        left.emplace_back(inTransit_.source, true);
        break;
    }
    for (const QueuedPath& file : files_)
        left.emplace_back(file.source, false);
    for (const QueuedPath& directory : directories_)
        left.emplace_back(directory.source, true);
    if (left.empty())
        return;
    const auto directories = static_cast<std::size_t>(
        std::count_if(left.begin(), left.end(), [](const auto& entry) { return entry.second; }));
    window_.Log(ConnectionEndedLine(left.size() - directories, directories));
    const std::size_t named = std::min(left.size(), kLeftNamedAtMost);
    for (std::size_t i = 0; i < named; ++i)
        window_.Log(NotTransferredLine(left[i].first, left[i].second));
    if (left.size() > named)
        window_.Log(MoreNotTransferredLine(left.size() - named));
}

} // namespace lumo
