/*
 * Drives one engine through a small state machine, with awaiting_ naming what is under way. A
 * public call sets it through Begin and starts the engine; the engine's callbacks check it, ignore
 * what does not belong to it, and end the operation in Finish, or through opened for a login.
 * Error texts and server replies are gathered on the way and become the reason of a result that is
 * not Done. Open has to succeed before the other operations.
 */
#include "session/transfer_connection.h"

#include "ftp/ftp_error_text.h"
#include "session/progress_log_line.h"
#include "session/transfer_paths.h"

namespace lumo {

TransferConnection::TransferConnection(int number, const TransferConnectionSettings& settings, LogSink log)
    : number_(number), log_(std::move(log)) {
    ftp_.SetFtpServer(settings.host);
    ftp_.SetFtpPort(settings.port);
    ftp_.SetUserName(settings.user);
    ftp_.SetUserPassword(settings.password);
    ftp_.SetUserAccount(settings.account);
    ftp_.SetPassive(settings.passive);
    // No question is asked here: a certificate that neither verifies nor is the trusted one is refused.
    ftp_.SetSecurity(settings.security);
    ftp_.SetTrustedFingerprint(settings.trustedFingerprint);
    ftp_.SetCaFile(settings.caFile);
    ftp_.SetMachineListings(settings.machineListings);
    ftp_.SetKeepTimes(settings.keepTimes);
    ftp_.SetVerifyChecksums(settings.verifyChecksums);
    ftp_.SetTimeOutReply(settings.replyTimeOutSeconds);
    ftp_.SetTransferMode(TTransferType::BinaryTransfer);
    ftp_.OnFtpInfo = TLumoFtp::TFtpInfoEvent::Member<&TransferConnection::OnInfo>(this);
    ftp_.OnFtpError = TLumoFtp::TFtpErrorEvent::Member<&TransferConnection::OnError>(this);
    ftp_.OnLoggedIn = TLumoFtp::TNotifyEvent::Member<&TransferConnection::OnLoggedIn>(this);
    ftp_.OnDirectoryChanged = TLumoFtp::TNotifyEvent::Member<&TransferConnection::OnDirectoryChanged>(this);
    // One handler serves all four events below; awaiting_ tells it what has ended.
    const auto completed = TLumoFtp::TNotifyEvent::Member<&TransferConnection::OnCompleted>(this);
    ftp_.OnFileReceived = completed;
    ftp_.OnFileStored = completed;
    ftp_.OnListingDone = completed;
    ftp_.OnDirectoryCreated = completed;
    ftp_.OnFtpQuit = TLumoFtp::TNotifyEvent::Member<&TransferConnection::OnQuit>(this);
}

TransferConnection::~TransferConnection() {
    // The engine may still call out while it closes; nobody listens any more.
    events_ = {};
    ftp_.OnFtpInfo.Reset();
    ftp_.OnFtpError.Reset();
    ftp_.OnFtpQuit.Reset();
}

// Clears what the operation before left, so that Reason, DataCut and OnQuit judge the errors of
// this one. Whether one still runs is not checked here: the caller looks at Busy() first.
void TransferConnection::Begin(Awaiting awaiting) {
    awaiting_ = awaiting;
    stopped_ = false;
    lastError_ = FtpError::ftpeNone;
    lastErrorText_.clear();
}

void TransferConnection::Open() {
    if (Busy() || loggedIn_)
        return;
    // Set before the engine is called, so that a report made during the call finds the state
    // ready.
    Begin(Awaiting::Login);
    lastReply_.clear();
    received_.Flush(); // what a dropped connection left unfinished
    // Without a socket nothing follows: the reason was reported already.
    if (!ftp_.Login() && !ftp_.HasSocket() && !ftp_.LookupOutstanding()) {
        awaiting_ = Awaiting::Nothing;
        if (events_.opened)
            events_.opened(false, false, Reason());
    }
}

void TransferConnection::Download(const std::string& remotePath, const std::string& localPath, bool resume) {
    Begin(Awaiting::Transfer);
    ftp_.SetLocalFile(localPath);
    ftp_.SetRemoteFile(remotePath);
    ftp_.RetrieveFile(resume);
}

void TransferConnection::Upload(const std::string& localPath, const std::string& remotePath, bool resume) {
    Begin(Awaiting::Transfer);
    ftp_.SetLocalFile(localPath);
    ftp_.SetRemoteFile(remotePath);
    ftp_.StoreFile(resume);
}

// Runs in two steps: the folder is entered here, and OnDirectoryChanged asks for the listing. The
// old entries go first, so a folder that cannot be entered leaves none.
void TransferConnection::List(const std::string& remotePath) {
    Begin(Awaiting::Entering);
    entries_.clear();
    ftp_.ChangeDirectory(remotePath);
}

void TransferConnection::MakeDirectory(const std::string& remotePath) {
    Begin(Awaiting::Making);
    ftp_.MakeDirectory(remotePath);
}

// Does nothing unless a transfer or a listing runs. stopped_ is set before Abort, so that an end
// reported during it already reads "stopped" and DataCut does not take it for a broken connection.
void TransferConnection::Stop() {
    if (awaiting_ != Awaiting::Transfer && awaiting_ != Awaiting::Listing)
        return;
    stopped_ = true;
    ftp_.Abort();
}

void TransferConnection::Close() {
    if (ftp_.FtpConnected())
        ftp_.Quit();
}

void TransferConnection::OnInfo(TLumoFtp*, FtpInfo info, const std::string& text) {
    switch (info) {
    case FtpInfo::ftpiReceived:
        // Control text comes as it arrives: several lines, or half of one.
        for (const std::string& line : received_.Append(text)) {
            // Kept whole because OnQuit and Reason read the reply code at its start.
            lastReply_ = line;
            Log(line);
        }
        return;
    case FtpInfo::ftpiSent: // a PASS argument is masked by the engine already
    case FtpInfo::ftpiNote:
    case FtpInfo::ftpiCommandFailed:
        Log(ProgressLogLine({info, text, false, 0}));
        return;
    case FtpInfo::ftpiProgress:
        if (awaiting_ == Awaiting::Transfer && events_.progress)
            events_.progress(ftp_.BytesTransferred());
        return;
    default:
        return;
    }
}

void TransferConnection::OnError(TLumoFtp*, FtpError error, const std::string& text) {
    lastError_ = error;
    // The engine's text for most errors is a bare "Error"; the row's reason names the error instead.
    lastErrorText_ = text.empty() || text == "Error" ? std::string(FtpErrorText(error)) : text;
    Log(lastErrorText_);
}

void TransferConnection::OnLoggedIn(TLumoFtp*) {
    if (awaiting_ != Awaiting::Login)
        return;
    if (!ftp_.Success())
        return; // the connection's end follows, and says why
    awaiting_ = Awaiting::Nothing;
    loggedIn_ = true;
    if (events_.opened)
        events_.opened(true, false, {});
}

void TransferConnection::OnDirectoryChanged(TLumoFtp*) {
    if (awaiting_ != Awaiting::Entering)
        return;
    if (!ftp_.Success()) {
        Finish(Outcome::Failed);
        return;
    }
    // The state moves on before ListDirectory, or OnCompleted would ignore an end that came during
    // the call.
    awaiting_ = Awaiting::Listing;
    ftp_.ListDirectory();
}

void TransferConnection::OnCompleted(TLumoFtp*) {
    if (awaiting_ != Awaiting::Transfer && awaiting_ != Awaiting::Listing && awaiting_ != Awaiting::Making)
        return;
    // Tested before success: once the control connection is gone the result is Dropped. After a
    // cut of the data connection alone loggedIn_ stays true, and a later end of the idle
    // connection raises closed.
    if (!ftp_.FtpConnected() || DataCut()) {
        Finish(Outcome::Dropped);
        return;
    }
    // The entries are filled before Finish, since the done handler may read them at once.
    if (ftp_.Success() && awaiting_ == Awaiting::Listing)
        TakeListing();
    if (ftp_.Success())
        Finish(Outcome::Done);
    else
        Finish(ftp_.NotResumed() ? Outcome::NotResumed : Outcome::Failed);
}

// A file whose data connection broke or ended short was cut as surely as by the control connection's end,
// which may come a moment later or not at all; checksums that differ say the bytes are wrong, not that the
// connection went.
bool TransferConnection::DataCut() const {
    return awaiting_ == Awaiting::Transfer && !stopped_ && !ftp_.Success() && !ftp_.NotResumed() &&
           lastError_ == FtpError::ftpeTransfer && !lastErrorText_.starts_with("the checksums differ");
}

// Reports the end through one event: opened for a login, done for a running operation, closed for
// an idle connection that was logged in. loggedIn_ is cleared first, so a handler that calls Open
// is not turned back by it.
void TransferConnection::OnQuit(TLumoFtp*) {
    const bool wasLoggedIn = loggedIn_;
    loggedIn_ = false;
    if (awaiting_ == Awaiting::Login) {
        awaiting_ = Awaiting::Nothing;
        // Open cleared lastReply_, so a 421 here belongs to this attempt; a greeting such as "421
        // Too many users" gives true.
        const bool turnedAway = lastError_ == FtpError::ftpeServerDown ||
                                lastError_ == FtpError::ftpeAccessDenied || lastReply_.starts_with("421");
        if (events_.opened)
            events_.opened(false, turnedAway, Reason());
        return;
    }
    if (awaiting_ != Awaiting::Nothing) {
        Finish(Outcome::Dropped);
        return;
    }
    if (wasLoggedIn && events_.closed)
        events_.closed();
}

// awaiting_ is cleared first and done is called last, so the handler may start the next operation
// from within; the result is a local copy that its Begin cannot change.
void TransferConnection::Finish(Outcome outcome) {
    awaiting_ = Awaiting::Nothing;
    Result result;
    result.outcome = outcome;
    result.bytes = ftp_.BytesTransferred();
    result.timeMs = ftp_.TransferTime();
    if (outcome != Outcome::Done)
        result.reason = stopped_ ? std::string("stopped") : Reason();
    if (events_.done)
        events_.done(result);
}

// The parsed lists supply only names here, so sizes and times are added in a second pass by name.
// Each parsed line is compared with every entry: 1,000 lines and 1,000 entries take a million
// comparisons.
void TransferConnection::TakeListing() {
    for (const std::string& name : ftp_.ListingDirectories())
        if (!IsDotEntry(name))
            entries_.push_back({name, true, -1, std::nullopt});
    for (const std::string& name : ftp_.ListingFiles())
        entries_.push_back({name, false, -1, std::nullopt});
    if (!ftp_.ListingMachineReadable())
        return;
    MachineEntry facts;
    for (const std::string& line : ftp_.ListingLines()) {
        if (!ParseMachineListingLine(line, facts))
            continue;
        for (Entry& entry : entries_) {
            if (entry.name != facts.name)
                continue;
            entry.size = facts.size.value_or(-1);
            entry.modify = facts.modify;
        }
    }
}

// A reply counts only if it begins with 4 or 5, the failure codes of FTP: "Refused" and "550 No
// such file" give "Refused (550 No such file)", while after "226 Done" the error text stands
// alone.
std::string TransferConnection::Reason() const {
    if (!lastErrorText_.empty() && lastReply_.size() > 0 && (lastReply_[0] == '4' || lastReply_[0] == '5'))
        return lastErrorText_ + " (" + lastReply_ + ")";
    if (!lastErrorText_.empty())
        return lastErrorText_;
    if (!lastReply_.empty() && (lastReply_[0] == '4' || lastReply_[0] == '5'))
        return lastReply_;
    return "the connection closed";
}

void TransferConnection::Log(const std::string& line) const {
    if (log_ && !line.empty())
        log_("[" + std::to_string(number_) + "] " + line);
}

} // namespace lumo
