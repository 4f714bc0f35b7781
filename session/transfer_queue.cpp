#include "session/transfer_queue.h"

#include "session/transfer_local_disk.h"
#include "session/transfer_log_lines.h"
#include "session/transfer_paths.h"

#include <algorithm>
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
    ++generation_;
}

// ---- Forming a set

void TransferQueue::StartUpload(const std::string& localDirectory,
                                const std::vector<TransferItem>& selection) {
    if (selection.empty() || Running())
        return;
    Clear();
    Form(LocalBase(localDirectory), RemoteBase(engine_.InitialDirectory()), selection, false);
    BeginUploadSet();
}

void TransferQueue::StartUploadOfPaths(const std::vector<std::string>& localPaths) {
    if (localPaths.empty() || Running())
        return;
    Clear();
    const std::string remoteBase = RemoteBase(engine_.InitialDirectory());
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
    window_.OpenProgress();
    overwriteAll_ = false;
    // No listing is fetched while the set's own files go: the pane shows their target directory.
    remoteFiles_ = FileNames(window_.RemoteItems());
    if (!files_.empty() && !DecideExisting(Direction::Upload))
        return;
    if (!files_.empty()) {
        StartNextUpload(true, false);
    } else if (!directories_.empty()) {
        window_.BeginPaneBusy();
        NextUploadDir();
    } else {
        window_.ClearAppBusy(); // the decision has closed the progress dialog
    }
}

void TransferQueue::StartDownload(const std::vector<TransferItem>& selection,
                                  const std::string& localDirectory) {
    if (selection.empty() || Running())
        return;
    Clear();
    Form(RemoteBase(engine_.InitialDirectory()), LocalBase(localDirectory), selection, true);
    if (files_.empty() && directories_.empty())
        return;
    window_.OpenProgress();
    overwriteAll_ = false;
    if (!files_.empty()) {
        window_.BeginPaneBusy();
        if (!DecideExisting(Direction::Download))
            return;
        if (!files_.empty()) {
            StartNextDownload(false);
            return;
        }
    }
    if (!directories_.empty()) {
        window_.BeginPaneBusy();
        EnterRemoteDir();
    } else {
        window_.EndPaneBusy();
        window_.ClearAppBusy();
    }
}

// Queues the items behind what is queued already: files to the file list, directories to the directory
// list, each joined to its base on both sides.
void TransferQueue::Form(const std::string& sourceBase, const std::string& targetBase,
                         const std::vector<TransferItem>& items, bool remoteSource) {
    for (const TransferItem& item : items) {
        if (!AdmitName(sourceBase, item, remoteSource))
            continue;
        QueuedPath path{sourceBase + item.name, targetBase + item.name};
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

bool TransferQueue::TargetExists(Direction direction, const std::string& target) const {
    if (direction == Direction::Download)
        return LocalFileExists(target);
    return remoteFiles_.count(NamePart(target)) != 0;
}

// Asks about the head of the file list while its target exists and the answer is Skip, or Save as (the
// new name may exist too). False when the set ended while the question was open (the connection went): the
// caller then does nothing more.
bool TransferQueue::DecideExisting(Direction direction) {
    resumeNext_ = false;
    TOverwriteChoice answer = TOverwriteChoice::ocSkip;
    while (!files_.empty() && (answer == TOverwriteChoice::ocSkip || answer == TOverwriteChoice::ocSaveAs)) {
        if (!TargetExists(direction, files_.front().target))
            break;
        std::string path = files_.front().target;
        const std::uint64_t generation = generation_;
        asking_ = true;
        answer = window_.AskOverwrite(path);
        asking_ = false;
        if (generation != generation_)
            return false;
        switch (answer) {
        case TOverwriteChoice::ocOverwrite:
            break;
        case TOverwriteChoice::ocAll:
            overwriteAll_ = true;
            break;
        case TOverwriteChoice::ocSkip:
            files_.pop_front();
            break;
        case TOverwriteChoice::ocCancel:
            files_.clear();
            directories_.clear();
            break;
        case TOverwriteChoice::ocSaveAs:
            files_.front().target = path;
            break;
        case TOverwriteChoice::ocResume:
            resumeNext_ = true;
            break;
        }
    }
    if (files_.empty())
        window_.CloseProgress();
    return true;
}

// ---- Files

void TransferQueue::StartNextUpload(bool logLine, bool indented) {
    inTransit_ = TakeFront(files_);
    if (logLine)
        window_.Log(StartLine(inTransit_.source, indented));
    window_.BeginPaneBusy();
    sending_ = true;
    awaiting_ = Awaiting::FileStored;
    engine_.StoreFile(inTransit_.source, inTransit_.target, resumeNext_);
}

void TransferQueue::StartNextDownload(bool indented) {
    inTransit_ = TakeFront(files_);
    window_.Log(StartLine(inTransit_.target, indented));
    sending_ = false;
    awaiting_ = Awaiting::FileReceived;
    engine_.RetrieveFile(inTransit_.source, inTransit_.target, resumeNext_);
}

void TransferQueue::FileStored() {
    if (awaiting_ != Awaiting::FileStored || EndedWithTheConnection())
        return;
    awaiting_ = Awaiting::Nothing;
    const std::int64_t milliseconds = engine_.TransferTime();
    if (milliseconds != 0)
        window_.Log(UploadDoneLine(engine_.BytesTransferred(), milliseconds));
    window_.ProgressFileDone();
    if (!overwriteAll_ && !DecideExisting(Direction::Upload))
        return;
    if (!files_.empty())
        StartNextUpload(false, false);
    else
        NextUploadDirOrEnd();
}

void TransferQueue::FileReceived() {
    if (awaiting_ != Awaiting::FileReceived)
        return;
    window_.LocalEntryChanged(inTransit_.target); // what arrived of it, also when the connection went
    if (EndedWithTheConnection())
        return;
    awaiting_ = Awaiting::Nothing;
    window_.ClearAppBusy();
    window_.ProgressFileDone();
    if (!files_.empty()) {
        if (!overwriteAll_ && !DecideExisting(Direction::Download))
            return;
        if (!files_.empty()) {
            StartNextDownload(true);
            return;
        }
    }
    NextDownloadDirOrEnd();
}

void TransferQueue::Stop() {
    // The engine still counts an aborted listing as a success, with only the lines that came before it.
    if (awaiting_ == Awaiting::DownloadDirListed || awaiting_ == Awaiting::UploadDirListed)
        listingStopped_ = true;
    engine_.Abort();
    window_.ClearAppBusy();
}

// ---- Directory downloads

void TransferQueue::NextDownloadDirOrEnd() {
    if (!directories_.empty()) {
        EnterRemoteDir();
        return;
    }
    window_.EndPaneBusy();
    window_.CloseProgress();
}

void TransferQueue::EnterRemoteDir() {
    inTransit_ = TakeFront(directories_);
    MakeLocalDirectories(inTransit_.target);
    downloadLocalDir_ = inTransit_.target;
    window_.LocalEntryChanged(downloadLocalDir_);
    awaiting_ = Awaiting::DownloadDirEntered;
    engine_.ChangeDirectory(inTransit_.source);
}

void TransferQueue::ContinueDownloadTree() {
    awaiting_ = Awaiting::Nothing;
    const std::string remoteBase = RemoteBase(engine_.InitialDirectory());
    Form(remoteBase, LocalBase(downloadLocalDir_), window_.RemoteItems(), true);
    if (!files_.empty()) {
        if (!overwriteAll_ && !DecideExisting(Direction::Download))
            return;
        if (!files_.empty()) {
            StartNextDownload(true);
            return;
        }
    }
    NextDownloadDirOrEnd();
}

// ---- Directory uploads

void TransferQueue::NextUploadDir() {
    inTransit_ = TakeFront(directories_);
    uploadLocalDir_ = inTransit_.source;
    uploadRemoteDir_ = inTransit_.target;
    awaiting_ = Awaiting::UploadDirCreated;
    engine_.MakeDirectory(uploadRemoteDir_);
}

void TransferQueue::NextUploadDirOrEnd() {
    if (!directories_.empty())
        NextUploadDir();
    else
        EndUploadSet();
}

// The listing shows the result; the window ends PaneBusy when it has been shown.
void TransferQueue::EndUploadSet() {
    window_.CloseProgress();
    awaiting_ = Awaiting::FinalListing;
    engine_.ListDirectory();
}

void TransferQueue::ContinueUploadTree() {
    awaiting_ = Awaiting::Nothing;
    QueueLocalDirectory();
    if (!files_.empty()) {
        if (!overwriteAll_ && !DecideExisting(Direction::Upload))
            return;
        if (!files_.empty()) {
            StartNextUpload(true, true);
            return;
        }
    }
    NextUploadDirOrEnd();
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
        if (!directories_.empty()) {
            EnterRemoteDir();
        } else {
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
    window_.CloseProgress();
}

void TransferQueue::LogWhatWasLeft() {
    std::vector<std::pair<std::string, bool>> left; // path, and whether it names a directory
    switch (awaiting_) {
    case Awaiting::Nothing:
    case Awaiting::FinalListing:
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
