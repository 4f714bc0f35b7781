/*
 * Drives the real FTP client and the transfer queue against a server on the loopback address, with
 * no widgets. The client's events are offered to the queue first where it may own them, and
 * otherwise handled as the window's own. The public calls block by pumping the event loop until
 * handlers have changed the state they wait for, or until time runs out or the connection ends.
 * LoginTo comes first, since the other calls need its connection and listing.
 */
#include "tests/session/headless_transfer_window.h"

#include "ftp/listing_parser.h"
#include "session/transfer_log_lines.h"
#include "tests/support/event_loop_wait.h"

#include <algorithm>

namespace lumo::test {

HeadlessTransferWindow::HeadlessTransferWindow() {
    using Notify = TLumoFtp::TNotifyEvent;
    ftp_.OnFtpInfo = TLumoFtp::TFtpInfoEvent::Member<&HeadlessTransferWindow::Info>(this);
    ftp_.OnFtpError = TLumoFtp::TFtpErrorEvent::Member<&HeadlessTransferWindow::Error>(this);
    ftp_.OnLoggedIn = Notify::Member<&HeadlessTransferWindow::LoggedIn>(this);
    ftp_.OnFileStored = Notify::Member<&HeadlessTransferWindow::FileStored>(this);
    ftp_.OnFileReceived = Notify::Member<&HeadlessTransferWindow::FileReceived>(this);
    ftp_.OnDirectoryCreated = Notify::Member<&HeadlessTransferWindow::DirectoryCreated>(this);
    ftp_.OnDirectoryChanged = Notify::Member<&HeadlessTransferWindow::DirectoryChanged>(this);
    ftp_.OnListingDone = Notify::Member<&HeadlessTransferWindow::ListingDone>(this);
    ftp_.OnFtpQuit = Notify::Member<&HeadlessTransferWindow::FtpQuit>(this);
}

bool HeadlessTransferWindow::LoginTo(const RealFtpServer& server, const std::string& directory) {
    ftp_.SetFtpServer("127.0.0.1");
    ftp_.SetFtpPort(server.Port());
    ftp_.SetUserName("anonymous");
    ftp_.SetUserPassword(server.AnonymousPassword());
    ftp_.SetInitialDirectory(directory);
    ftp_.Login();
    PumpUntil([this] { return loggedIn_ || quit_; }, kWaitMs);
    if (!loggedIn_ || !ftp_.Success())
        return false;
    // Counted before the command goes out, so an earlier listing cannot satisfy the wait: at 2, it
    // waits for 3.
    const int before = listings_;
    ftp_.ListDirectory();
    return WaitForListing(before);
}

bool HeadlessTransferWindow::ShowDirectory(const std::string& directory) {
    const int before = listings_;
    paneBusy_ = true;
    ftp_.ChangeDirectory(directory);
    // Only the change is requested here; DirectoryChanged asks for the listing. A listing alone
    // does not prove the change worked, so the directory is compared too.
    return WaitForListing(before) && ftp_.InitialDirectory() == directory;
}

bool HeadlessTransferWindow::WaitForListing(int listingsBefore) {
    PumpUntil([&] { return (listings_ > listingsBefore && !ftp_.Busy()) || quit_; }, kWaitMs);
    // Tested again because the pumping also ends on a timeout or a lost connection.
    return listings_ > listingsBefore && !quit_;
}

std::vector<TransferItem> HeadlessTransferWindow::Select(const std::vector<std::string>& names) const {
    std::vector<TransferItem> selection;
    // The result follows the order of the listing, not of the names, and a name that is not listed
    // is left out.
    for (const TransferItem& item : remoteItems_) {
        if (std::find(names.begin(), names.end(), item.name) != names.end())
            selection.push_back(item);
    }
    return selection;
}

bool HeadlessTransferWindow::WaitForSetEnd() {
    PumpUntil([this] { return (!queue_.Running() && !ftp_.Busy()) || quit_; }, kWaitMs);
    // True means the queue has stopped running, not that its transfers succeeded.
    return !queue_.Running() && !quit_;
}

void HeadlessTransferWindow::AskOverwrite(const TransferConflict& conflict, OverwriteAnswered answered) {
    questions_.push_back(conflict.path);
    conflicts_.push_back(conflict);
    TOverwriteChoice answer = TOverwriteChoice::ocCancel;
    if (!answers_.empty()) {
        answer = answers_.front();
        answers_.pop_front();
    }
    // Queued so that the answer comes after this method has returned. With context_ as the
    // receiver, Qt drops the call if context_ is destroyed first.
    QMetaObject::invokeMethod(
        &context_, [answered = std::move(answered), answer, path = conflict.path] { answered(answer, path); },
        Qt::QueuedConnection);
}

void HeadlessTransferWindow::Info(TLumoFtp*, FtpInfo info, const std::string& text) {
    if (info == FtpInfo::ftpiCommandFailed && !text.empty())
        Log(text);
    // A negative stopAfter_ means no stop is armed, and the bytes of a listing do not count. Armed
    // at 1000, progress at 800 passes and 1200 stops the set.
    if (info != FtpInfo::ftpiProgress || stopAfter_ < 0 || ftp_.ReceivingListing() ||
        ftp_.BytesTransferred() < stopAfter_)
        return;
    // Disarmed before the stop, so further progress events cannot ask for it again.
    stopAfter_ = -1;
    queue_.Stop();
}

void HeadlessTransferWindow::Error(TLumoFtp*, FtpError error, const std::string& text) {
    errors_.push_back(std::to_string(static_cast<int>(error)) + " " + text);
}

void HeadlessTransferWindow::DirectoryCreated(TLumoFtp*) {
    if (!queue_.DirectoryCreated())
        ftp_.ListDirectory();
}

void HeadlessTransferWindow::DirectoryChanged(TLumoFtp*) {
    if (queue_.DirectoryChanged())
        return;
    Log(kWaitingForListing);
    ftp_.ListDirectory();
}

void HeadlessTransferWindow::ListingDone(TLumoFtp*) {
    // Rebuilt in full before the queue hears of the listing, so it finds the new entries; lines
    // the parser rejects are left out.
    remoteItems_.clear();
    ListingParser parser;
    TListingEntry entry;
    for (const std::string& line : ftp_.ListingLines()) {
        if (parser.ParseListingLine(ftp_.ServerType(), line, entry))
            remoteItems_.push_back({entry.EntryName, entry.IsDirectory});
    }
    ++listings_;
    if (!queue_.ListingShown())
        paneBusy_ = false;
}

void HeadlessTransferWindow::FtpQuit(TLumoFtp*) {
    // Ends the waits above, which would otherwise run to their time limit.
    quit_ = true;
    queue_.ConnectionEnded();
}

} // namespace lumo::test
