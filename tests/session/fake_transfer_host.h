// The transfer queue's engine and window played by one object, for tests without sockets or widgets.
//
// The engine half keeps a small server: a tree of directories whose listings are lists of entries (in
// the order the server lists them) and whose files hold bytes. An operation the queue issues is recorded
// and held; CompleteNext plays it against the tree and the local disk, and hands the completion to the
// queue as the window would, with the window's own handling when the queue
// says the event is not its own. A download writes its local file as the engine does (inside the open
// directory it is given, never through a link; a resume only where the local file is the remote one's
// beginning). The window half records every call and holds the overwrite question, as it holds an
// operation, until CompleteNext (or AnswerQuestion) answers it from a script: the answer comes after the
// question has returned, as the window's does.
//
// Every call lands in one list, engine operations and window calls alike, with the local scratch
// directory written as "~", so a test can assert the whole conversation or a part of it.
#pragma once

#include "session/transfer_engine.h"
#include "session/transfer_queue.h"
#include "session/transfer_window.h"

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace lumo::test {

class FakeTransferHost : public TransferEngine, public TransferWindow {
public:
    explicit FakeTransferHost(std::string localRoot);

    // ---- The server
    void AddRemoteDirectory(const std::string& path);
    void AddRemoteFile(const std::string& path, const std::string& bytes);
    // A listing entry with nothing behind it, as a hostile or odd server lists it.
    void AddListedEntry(const std::string& directory, const TransferItem& item);
    // CWD into this directory is refused.
    void RefuseToEnter(const std::string& path);
    // LIST in this directory fails as the engine fails one it cannot fetch: no lines, Success false.
    void RefuseToList(const std::string& path);
    // The server's current directory, and the remote pane showing its listing.
    void ShowRemoteDirectory(const std::string& path);
    // The engine's record of the current directory, without a change on the server.
    void SetCurrentDirectory(const std::string& path) { recordedDirectory_ = path; }
    // The size and time the remote pane's listing gives for a file of the directory it shows.
    void SetRemoteFacts(const std::string& name, const FileFacts& facts) { remoteFacts_[name] = facts; }
    std::optional<std::string> RemoteBytes(const std::string& path) const;
    std::vector<std::string> RemoteNames(const std::string& directory) const;
    // The connection goes: the held operation, when completed, ends as the engine ends it then.
    void Disconnect() { connected_ = false; }
    // Milliseconds reported for the next stored or received files (0 by default).
    void SetTransferTime(std::int64_t milliseconds) { transferTime_ = milliseconds; }
    // The next download writes this many bytes of the file, then fails as a dropped connection does.
    void BreakNextDownloadAfter(std::size_t bytes) { breakAfter_ = bytes; }

    // ---- The window
    void AnswerNext(TOverwriteChoice choice, const std::string& newPath = {});
    // The overwrite question is open, its answer not given yet.
    bool Asking() const { return static_cast<bool>(question_); }
    // Answers the open question with the next scripted answer (Cancel, and a fault, when none is left),
    // also one whose set or queue has gone. False when no question is open.
    bool AnswerQuestion();
    // What each question said of its target, in order.
    const std::vector<TransferConflict>& Conflicts() const { return conflicts_; }

    // ---- Driving
    // Answers the open question, or plays the held operation and hands its completion to the queue. False
    // when neither is held.
    bool CompleteNext(TransferQueue& queue);
    // Completes operations and answers questions until none is held.
    void RunToEnd(TransferQueue& queue);
    bool Holding() const { return held_.has_value(); }

    // ---- What happened
    const std::vector<std::string>& Calls() const { return calls_; }
    // Only the engine operations ("STOR", "RETR", "MKD", "CWD", "LIST", "ABOR").
    std::vector<std::string> EngineCalls() const;
    std::vector<std::string> LogLines() const;
    std::vector<std::string> Questions() const;
    int Count(const std::string& call) const;
    // Failures of the host's own contract: a second operation while one is held, an unscripted question.
    const std::vector<std::string>& Faults() const { return faults_; }
    void ClearCalls() { calls_.clear(); }

    // TransferEngine
    void StoreFile(const std::string& localFile, const std::string& remoteFile, bool resume) override;
    void RetrieveFile(const std::string& remoteFile, const DownloadTarget& local, bool resume) override;
    void MakeDirectory(const std::string& path) override;
    void ChangeDirectory(const std::string& path) override;
    void ListDirectory() override;
    void Abort() override;
    bool Connected() const override { return connected_; }
    std::string CurrentDirectory() const override { return recordedDirectory_; }
    bool Success() const override { return success_; }
    bool NotResumed() const override { return notResumed_; }
    std::int64_t BytesTransferred() const override { return bytesTransferred_; }
    std::int64_t TransferTime() const override { return transferTime_; }

    // TransferWindow
    std::vector<TransferItem> RemoteItems() const override { return shownItems_; }
    FileFacts RemoteFileFacts(const std::string& name) const override {
        const auto listed = remoteFacts_.find(name);
        return listed == remoteFacts_.end() ? FileFacts{} : listed->second;
    }
    void AskOverwrite(const TransferConflict& conflict, OverwriteAnswered answered) override;
    void Log(const std::string& line) override;
    void LocalEntryChanged(const std::string& path) override { Record("LocalEntryChanged " + Shown(path)); }
    void BeginPaneBusy() override { Record("BeginPaneBusy"); }
    void EndPaneBusy() override { Record("EndPaneBusy"); }
    void ClearAppBusy() override { Record("ClearAppBusy"); }
    void OpenProgress() override { Record("OpenProgress"); }
    void CloseProgress() override { Record("CloseProgress"); }
    void ProgressFileDone() override { Record("FileDone"); }

private:
    enum class Op { Store, Retrieve, MakeDir, ChangeDir, List };
    struct HeldOp {
        Op op;
        std::string first;
        std::string second;
        bool resume = false;
        DownloadTarget local{}; // Retrieve
    };
    struct Answer {
        TOverwriteChoice choice;
        std::string newPath;
    };

    void Hold(HeldOp op, const std::string& call);
    void Record(const std::string& call);
    std::string Shown(const std::string& path) const;
    bool DirectoryExists(const std::string& path) const { return listings_.count(path) != 0; }
    void AddToListing(const std::string& path, bool isDirectory);
    bool PlayStore(const HeldOp& op);
    bool PlayRetrieve(const HeldOp& op);
    bool PlayMakeDir(const std::string& path);

    std::string localRoot_;
    std::map<std::string, std::vector<TransferItem>> listings_;
    std::map<std::string, std::string> files_;
    std::set<std::string> refusedToEnter_;
    std::set<std::string> refusedToList_;
    std::string serverDirectory_ = "/";
    std::string recordedDirectory_;
    std::vector<TransferItem> shownItems_;
    std::map<std::string, FileFacts> remoteFacts_;
    bool success_ = false;
    bool notResumed_ = false;
    bool connected_ = true;
    std::optional<std::size_t> breakAfter_;
    std::int64_t bytesTransferred_ = 0;
    std::int64_t transferTime_ = 0;

    std::optional<HeldOp> held_;
    std::deque<Answer> answers_;
    OverwriteAnswered question_;
    std::string questionPath_;
    std::vector<TransferConflict> conflicts_;
    std::vector<std::string> calls_;
    std::vector<std::string> faults_;
};

} // namespace lumo::test
