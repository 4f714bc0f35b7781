// The transfer queue driven by a real TLumoFtp, with the window's part played headless: the remote pane is
// the parsed last listing, the overwrite question is answered from a script (from the event loop, after the
// question has returned, as the window's dialog answers), the engine's refusals go to
// the log as the window writes them, and the engine's events are wired as the main window wires them (the
// queue first, then the pane's own handling).
#pragma once

#include "ftp/lumo_ftp.h"
#include "session/transfer_ftp_engine.h"
#include "session/transfer_queue.h"
#include "session/transfer_window.h"
#include "tests/support/real_ftp_server.h"

#include <QObject>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace lumo::test {

class HeadlessTransferWindow : public TransferWindow {
public:
    static constexpr int kWaitMs = 60000;

    HeadlessTransferWindow();

    TLumoFtp& Ftp() { return ftp_; }
    TransferQueue& Queue() { return queue_; }
    const TransferQueue& Queue() const { return queue_; }

    // Logs in anonymously, starting in `directory`, and shows its listing.
    bool LoginTo(const RealFtpServer& server, const std::string& directory);
    // Changes to the directory and shows its listing, as a double click in the pane does.
    bool ShowDirectory(const std::string& directory);
    // The remote pane's entries with these names, in the pane's order.
    std::vector<TransferItem> Select(const std::vector<std::string>& names) const;
    // Runs the event loop until the set has ended. False if it did not in time, or the session ended.
    bool WaitForSetEnd();

    // Stop, once, from the first progress report of a file that finds at least this many bytes moved.
    void StopAfter(std::int64_t bytes) { stopAfter_ = bytes; }
    void AnswerNext(TOverwriteChoice choice) { answers_.push_back(choice); }

    const std::vector<std::string>& LogLines() const { return log_; }
    const std::vector<std::string>& Questions() const { return questions_; }
    const std::vector<TransferConflict>& Conflicts() const { return conflicts_; }
    const std::vector<std::string>& Errors() const { return errors_; }
    bool PaneBusy() const { return paneBusy_; }
    bool ProgressOpen() const { return progressOpen_; }
    int FilesDone() const { return filesDone_; }
    bool SessionEnded() const { return quit_; }

    // TransferWindow
    std::vector<TransferItem> RemoteItems() const override { return remoteItems_; }
    FileFacts RemoteFileFacts(const std::string&) const override { return {}; }
    void AskOverwrite(const TransferConflict& conflict, OverwriteAnswered answered) override;
    void Log(const std::string& line) override { log_.push_back(line); }
    void LocalEntryChanged(const std::string&) override {}
    void BeginPaneBusy() override { paneBusy_ = true; }
    void EndPaneBusy() override { paneBusy_ = false; }
    void ClearAppBusy() override {}
    void OpenProgress() override { progressOpen_ = true; }
    void CloseProgress() override { progressOpen_ = false; }
    void ProgressFileDone() override { ++filesDone_; }

private:
    bool WaitForListing(int listingsBefore);
    void Info(TLumoFtp* sender, FtpInfo info, const std::string& text);
    void Error(TLumoFtp* sender, FtpError error, const std::string& text);
    void LoggedIn(TLumoFtp*) { loggedIn_ = true; }
    void FileStored(TLumoFtp*) { queue_.FileStored(); }
    void FileReceived(TLumoFtp*) { queue_.FileReceived(); }
    void DirectoryCreated(TLumoFtp*);
    void DirectoryChanged(TLumoFtp*);
    void ListingDone(TLumoFtp*);
    void FtpQuit(TLumoFtp*);

    // Posted answers go with it.
    QObject context_;
    TLumoFtp ftp_;
    TransferFtpEngine engine_{ftp_};
    TransferQueue queue_{engine_, *this};

    std::vector<TransferItem> remoteItems_;
    std::deque<TOverwriteChoice> answers_;
    std::vector<std::string> log_;
    std::vector<std::string> questions_;
    std::vector<TransferConflict> conflicts_;
    std::vector<std::string> errors_;
    std::int64_t stopAfter_ = -1;
    int listings_ = 0;
    int filesDone_ = 0;
    bool loggedIn_ = false;
    bool quit_ = false;
    bool paneBusy_ = false;
    bool progressOpen_ = false;
};

} // namespace lumo::test
