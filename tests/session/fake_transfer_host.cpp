/*
 * Plays a transfer conversation one step at a time, with the server in memory and real files on
 * the local side. A request from the queue waits in held_ or question_; CompleteNext takes one,
 * works out the result, stores it in fields such as success_ and bytesTransferred_, and then tells
 * the queue, which may issue its next request from inside that call. The remote tree is two maps:
 * a directory exists when it is a key of listings_, a file when it is a key of files_. A test
 * fills the tree and scripts the answers first, then drives the steps and reads what was recorded.
 */
#include "tests/session/fake_transfer_host.h"

#include "ftp/local_transfer_file.h"
#include "session/transfer_log_lines.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/stat.h>
#include <utility>

namespace lumo::test {

namespace {

// Bounds RunToEnd, so a queue that keeps issuing operations ends as a recorded fault instead of a
// test that hangs.
constexpr int kMostSteps = 10000;

// "/a/b" gives "/a"; both "/a" and a path without a slash give "/", so climbing from parent to
// parent ends at the root.
std::string ParentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// Without a slash, rfind gives npos and the addition wraps to 0, so the whole text is the name.
std::string NameOf(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

std::optional<std::string> ReadLocal(const std::string& path) {
    struct stat info {};
    // Directories are turned away here because some platforms let a stream open one. stat follows
    // links, so a link to a regular file is read.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(file), {});
}

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

FakeTransferHost::FakeTransferHost(std::string localRoot) : localRoot_(std::move(localRoot)) {
    // The lookup creates the root's empty listing, which is where the recursion in
    // AddRemoteDirectory stops.
    listings_["/"];
}

// ---- The server

void FakeTransferHost::AddRemoteDirectory(const std::string& path) {
    if (DirectoryExists(path))
        return;
    // Parents come first: with only the root present, "/a/b" puts "a" into the listing of "/" and
    // then "b" into that of "/a".
    AddRemoteDirectory(ParentOf(path));
    listings_[path];
    AddToListing(path, true);
}

void FakeTransferHost::AddRemoteFile(const std::string& path, const std::string& bytes) {
    AddRemoteDirectory(ParentOf(path));
    // Checked before the bytes are stored, so a replaced file keeps its one entry and its place in
    // the listing.
    if (!files_.count(path))
        AddToListing(path, false);
    files_[path] = bytes;
}

void FakeTransferHost::AddListedEntry(const std::string& directory, const TransferItem& item) {
    AddRemoteDirectory(directory);
    listings_[directory].push_back(item);
}

void FakeTransferHost::AddToListing(const std::string& path, bool isDirectory) {
    // ParentOf gives "/" for the root as well, which would list it inside itself under an empty
    // name.
    if (path != "/")
        listings_[ParentOf(path)].push_back({NameOf(path), isDirectory});
}

void FakeTransferHost::RefuseToEnter(const std::string& path) {
    refusedToEnter_.insert(path);
}

void FakeTransferHost::RefuseToList(const std::string& path) {
    refusedToList_.insert(path);
}

void FakeTransferHost::ShowRemoteDirectory(const std::string& path) {
    AddRemoteDirectory(path);
    serverDirectory_ = path;
    recordedDirectory_ = path;
    // A copy, so entries added to the tree later stay out of the pane until a listing is played.
    shownItems_ = listings_[path];
}

std::optional<std::string> FakeTransferHost::RemoteBytes(const std::string& path) const {
    const auto found = files_.find(path);
    if (found == files_.end())
        return std::nullopt;
    return found->second;
}

std::vector<std::string> FakeTransferHost::RemoteNames(const std::string& directory) const {
    std::vector<std::string> names;
    const auto found = listings_.find(directory);
    if (found != listings_.end()) {
        for (const TransferItem& item : found->second)
            names.push_back(item.name + (item.isDirectory ? "/" : ""));
    }
    return names;
}

// ---- The window

void FakeTransferHost::AnswerNext(TOverwriteChoice choice, const std::string& newPath) {
    answers_.push_back({choice, newPath});
}

void FakeTransferHost::AskOverwrite(const TransferConflict& conflict, OverwriteAnswered answered) {
    Record("Ask " + Shown(conflict.path));
    conflicts_.push_back(conflict);
    if (question_ || held_)
        faults_.push_back("a question while another question or an operation is held: " +
                          Shown(conflict.path));
    question_ = std::move(answered);
    questionPath_ = conflict.path;
}

bool FakeTransferHost::AnswerQuestion() {
    if (!question_)
        return false;
    // Cleared before the call, because the answer may lead the queue to ask again at once;
    // clearing afterwards would drop that new question.
    const OverwriteAnswered answered = std::exchange(question_, nullptr);
    Answer answer{TOverwriteChoice::ocCancel, {}};
    if (answers_.empty()) {
        faults_.push_back("unscripted question about " + Shown(questionPath_));
    } else {
        answer = answers_.front();
        answers_.pop_front();
    }
    // A scripted path counts only with ocSaveAs; the other choices get the path the question was
    // about.
    answered(answer.choice, answer.choice == TOverwriteChoice::ocSaveAs ? answer.newPath : questionPath_);
    return true;
}

void FakeTransferHost::Log(const std::string& line) {
    Record("Log " + Shown(line));
}

// ---- The engine

void FakeTransferHost::StoreFile(const std::string& localFile, const std::string& remoteFile, bool resume) {
    Hold({Op::Store, localFile, remoteFile, resume},
         "STOR " + Shown(localFile) + " > " + remoteFile + (resume ? " (resume)" : ""));
}

void FakeTransferHost::RetrieveFile(const std::string& remoteFile, const DownloadTarget& local, bool resume) {
    Hold({Op::Retrieve, remoteFile, local.path, resume, local},
         "RETR " + remoteFile + " > " + Shown(local.path) + (resume ? " (resume)" : ""));
}

void FakeTransferHost::MakeDirectory(const std::string& path) {
    Hold({Op::MakeDir, path, {}, false}, "MKD " + path);
}

void FakeTransferHost::ChangeDirectory(const std::string& path) {
    // The engine's record of the current directory follows the request, whatever the reply.
    recordedDirectory_ = path;
    Hold({Op::ChangeDir, path, {}, false}, "CWD " + path);
}

void FakeTransferHost::ListDirectory() {
    Hold({Op::List, {}, {}, false}, "LIST");
}

// A held operation still completes as it would have: the engine counts an aborted listing as a success.
void FakeTransferHost::Abort() {
    Record("ABOR");
}

// A newer operation takes the place of a held one, which then never completes; the fault is what
// tells the test.
void FakeTransferHost::Hold(HeldOp op, const std::string& call) {
    if (held_)
        faults_.push_back("second operation while one is held: " + call);
    Record(call);
    held_ = std::move(op);
}

bool FakeTransferHost::CompleteNext(TransferQueue& queue) {
    if (AnswerQuestion())
        return true;
    if (!held_)
        return false;
    // Copied and released before the queue is told, since the queue may start its next operation
    // inside that call and Hold would count it as a second one.
    const HeldOp op = *held_;
    held_.reset();
    switch (op.op) {
    case Op::Store:
        success_ = connected_ && PlayStore(op);
        queue.FileStored();
        break;
    case Op::Retrieve:
        // Reset here because PlayRetrieve is not run without a connection, and an earlier refusal
        // to resume would still be reported.
        notResumed_ = false;
        success_ = connected_ && PlayRetrieve(op);
        queue.FileReceived();
        break;
    case Op::MakeDir:
        success_ = connected_ && PlayMakeDir(op.first);
        if (!queue.DirectoryCreated()) {
            Record("window lists");
            ListDirectory();
        }
        break;
    case Op::ChangeDir:
        success_ = connected_ && DirectoryExists(op.first) && !refusedToEnter_.count(op.first);
        // A refused change leaves the server where it was, although ChangeDirectory has already
        // moved the record: from "/", a refused "/a" leaves the record at "/a" until the next
        // listing sets it back to "/".
        if (success_)
            serverDirectory_ = op.first;
        if (!queue.DirectoryChanged()) {
            Record("window lists");
            ListDirectory();
        }
        break;
    case Op::List:
        success_ = connected_ && !refusedToList_.count(serverDirectory_);
        shownItems_ = success_ ? listings_[serverDirectory_] : std::vector<TransferItem>();
        recordedDirectory_ = serverDirectory_;
        if (!queue.ListingShown()) {
            EndPaneBusy();
            ClearAppBusy();
        }
        break;
    }
    return true;
}

void FakeTransferHost::RunToEnd(TransferQueue& queue) {
    for (int step = 0; step < kMostSteps && CompleteNext(queue); ++step) {
    }
    // Something is left here only when the step limit ended the loop; otherwise CompleteNext found
    // neither a question nor an operation.
    if (held_ || question_)
        faults_.push_back("still running after " + std::to_string(kMostSteps) + " steps");
}

bool FakeTransferHost::PlayStore(const HeldOp& op) {
    const std::optional<std::string> bytes = ReadLocal(op.first);
    bytesTransferred_ = 0;
    // The parent is checked because AddRemoteFile would create a missing one, and the store would
    // then succeed.
    if (!bytes || !DirectoryExists(ParentOf(op.second)) || DirectoryExists(op.second))
        return false;
    // The whole file replaces the remote one even for a resume, and the byte count is its full
    // size.
    AddRemoteFile(op.second, *bytes);
    bytesTransferred_ = static_cast<std::int64_t>(bytes->size());
    return true;
}

bool FakeTransferHost::PlayRetrieve(const HeldOp& op) {
    const std::optional<std::string> bytes = RemoteBytes(op.first);
    bytesTransferred_ = 0;
    if (!bytes)
        return false;
    LocalTransferFile file;
    const bool opened = op.local.directory >= 0
                            ? file.OpenForWritingIn(op.local.directory, op.local.name, true)
                            : file.OpenForWriting(op.local.path, true);
    if (!opened)
        return false;
    std::size_t from = 0;
    // A file that this call created has nothing to continue from, so a resume of it starts at 0.
    if (op.resume && !file.Created()) {
        std::string held(static_cast<std::size_t>(file.Size()), '\0');
        // With "abcdef" on the server, a local "abc" resumes at 3 and has 3 bytes to go; "abx", or
        // a local file longer than the remote one, is refused untouched.
        if (held.size() > bytes->size() || !file.ReadAt(0, held) ||
            bytes->compare(0, held.size(), held) != 0) {
            notResumed_ = true;
            return false;
        }
        from = held.size();
    }
    std::size_t length = bytes->size() - from;
    const bool breaks = breakAfter_.has_value();
    // Taking the limit disarms it, so one download breaks. Of 10 bytes with a limit of 4, 4 are
    // written and counted, and the result is still a failure.
    if (breaks)
        length = std::min(length, *std::exchange(breakAfter_, std::nullopt));
    // Closing is part of success, and the byte count stays 0 if any of the three steps fails.
    if (!file.StartWritingAt(static_cast<std::int64_t>(from), !op.resume) ||
        !file.Write(bytes->data() + from, length) || !file.Close())
        return false;
    bytesTransferred_ = static_cast<std::int64_t>(length);
    return !breaks;
}

bool FakeTransferHost::PlayMakeDir(const std::string& path) {
    // Like a server's MKD, this creates one level only; AddRemoteDirectory alone would fill in
    // missing parents and accept an existing directory.
    if (DirectoryExists(path) || files_.count(path) || !DirectoryExists(ParentOf(path)))
        return false;
    AddRemoteDirectory(path);
    return true;
}

// ---- What happened

void FakeTransferHost::Record(const std::string& call) {
    calls_.push_back(call);
}

std::string FakeTransferHost::Shown(const std::string& path) const {
    std::string shown = path;
    // Each pass removes one occurrence, so the root must not be empty. With the root "/tmp/x",
    // "/tmp/x/a" becomes "~/a".
    for (std::size_t at; (at = shown.find(localRoot_)) != std::string::npos;)
        shown.replace(at, localRoot_.size(), "~");
    return shown;
}

std::vector<std::string> FakeTransferHost::EngineCalls() const {
    std::vector<std::string> engine;
    for (const std::string& call : calls_) {
        // LIST and ABOR are recorded without an argument, so their prefixes have no trailing
        // space.
        for (const char* prefix : {"STOR ", "RETR ", "MKD ", "CWD ", "LIST", "ABOR"}) {
            if (StartsWith(call, prefix)) {
                engine.push_back(call);
                break;
            }
        }
    }
    return engine;
}

std::vector<std::string> FakeTransferHost::LogLines() const {
    std::vector<std::string> lines;
    for (const std::string& call : calls_) {
        if (StartsWith(call, "Log "))
            lines.push_back(call.substr(4));
    }
    return lines;
}

std::vector<std::string> FakeTransferHost::Questions() const {
    std::vector<std::string> questions;
    for (const std::string& call : calls_) {
        if (StartsWith(call, "Ask "))
            questions.push_back(call.substr(4));
    }
    return questions;
}

// Matches whole entries, so local paths must be given in their "~" form.
int FakeTransferHost::Count(const std::string& call) const {
    return static_cast<int>(std::count(calls_.begin(), calls_.end(), call));
}

} // namespace lumo::test
