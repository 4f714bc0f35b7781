/*
 * Turns the engine's events into calls that block until an operation is over and then return its
 * verdict. An operation hands Run a function that starts the request; Run resets the shared
 * outcome fields and waits in an event loop, and Finish, called from the event handlers, records
 * the verdict and stops that loop. Meanwhile OnInfo feeds the conversation and the progress meter,
 * and OnError keeps the first error. A failure that brought no error is explained after the loop
 * from what the conversation recorded. One set of outcome fields serves all operations, so
 * FailureText and FailureStatus must be read before the next one starts.
 */
#include "tools/lumoftp_cli/cli_session.h"

#include "base/decimal.h"
#include "ftp/machine_listing.h"
#include "ftp/reply_text.h"
#include "tools/lumoftp_cli/exit_status.h"
#include "tools/lumoftp_cli/listing_output.h"
#include "tools/lumoftp_cli/progress_meter.h"
#include "tools/lumoftp_cli/terminal_text.h"

#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <ostream>
#include <sys/stat.h>

namespace lumo::cli {
namespace {

using Clock = std::chrono::steady_clock;

// What a resumed download holds already and does not fetch again: the local file but its last bytes.
std::int64_t ResumedDownloadBase(const std::string& localPath) {
    struct stat info {};
    if (::stat(localPath.c_str(), &info) != 0)
        return 0;
    // A file shorter than the overlap would give a negative base, so it counts as 0, like a file
    // that cannot be examined.
    return std::max<std::int64_t>(0, static_cast<std::int64_t>(info.st_size) - TLumoFtp::kResumeOverlap);
}

} // namespace

// ftp_ is declared before tlsWarnings_ in the class and so is already constructed when it is
// passed on here; the order of the members matters.
CliSession::CliSession(std::ostream* log, SessionTimeOuts timeOuts, DataConnections data,
                       const SessionTls& tls, ProgressMeter* progress)
    : tlsWarnings_(ftp_, tls.warnings), conversation_(log), timeOuts_(timeOuts), progress_(progress) {
    ftp_.SetPassive(data == DataConnections::Passive);
    // No question is asked: a certificate that neither verifies nor has the trusted fingerprint is refused.
    ftp_.SetSecurity(tls.security);
    ftp_.SetTrustedFingerprint(tls.trustedFingerprint);
    ftp_.SetCaFile(tls.caFile);
    // The handlers are bound to this object's address, so it must stay in place while the engine
    // can raise events; the class deletes its copy operations.
    ftp_.OnFtpInfo = TLumoFtp::TFtpInfoEvent::Member<&CliSession::OnInfo>(this);
    ftp_.OnFtpError = TLumoFtp::TFtpErrorEvent::Member<&CliSession::OnError>(this);
    ftp_.OnFtpQuit = TLumoFtp::TNotifyEvent::Member<&CliSession::OnQuit>(this);
    // One handler serves five completion events. Operations run one at a time, so it need not know
    // which request ended.
    const auto completed = TLumoFtp::TNotifyEvent::Member<&CliSession::OnCompleted>(this);
    ftp_.OnLoggedIn = completed;
    ftp_.OnDirectoryChanged = completed;
    ftp_.OnListingDone = completed;
    ftp_.OnFileReceived = completed;
    ftp_.OnFileStored = completed;
}

CliSession::~CliSession() = default;

void CliSession::SetExtras(const SessionExtras& extras) {
    ftp_.SetMachineListings(extras.machineListings);
    ftp_.SetKeepTimes(extras.keepTimes);
    ftp_.SetVerifyChecksums(extras.verify);
    // Null when neither extra was asked for, which keeps OnInfo from turning the engine's notes
    // into warnings.
    extrasWarnings_ = extras.keepTimes || extras.verify ? extras.warnings : nullptr;
}

// Returns the verdict of one operation, with failure_ and failureStatus_ filled in when it is
// false. Operations must not be nested: a second Run inside the first would overwrite the outcome
// fields and loop_.
template <typename Start> bool CliSession::Run(Expect expect, Moves moves, Start start) {
    // Everything is reset before start() because the engine may raise events from within that
    // call, and they must land in the new operation's fields.
    expect_ = expect;
    moves_ = moves;
    finished_ = false;
    succeeded_ = false;
    failure_.clear();
    failureStatus_ = kExitSuccess;
    refusal_.clear();
    QEventLoop loop;
    loop_ = &loop;
    start();
    // start() may have finished the operation already, as Login does when there is no socket. A
    // quit sent before exec() has no effect, so entering the loop then would wait for an end that
    // has already passed.
    if (!finished_)
        loop.exec();
    // The loop is a local variable; an event that arrives between operations must not reach it
    // through this pointer.
    loop_ = nullptr;
    if (!succeeded_ && failure_.empty())
        UnreportedFailure();
    return succeeded_;
}

void CliSession::Failed(std::string text, int status) {
    failure_ = std::move(text);
    failureStatus_ = status;
}

// An operation that failed without an error: the engine's own refusal, the connection that went while it
// ran, or the server's refusal in its last reply.
void CliSession::UnreportedFailure() {
    // The order runs from the most specific cause to the least: the engine's own words, then a
    // lost connection, then the last reply, which explains a failure only while the session still
    // stands.
    if (!refusal_.empty()) {
        Failed(refusal_, ftp_.NotResumed() ? kExitTransfer : kExitFailed);
        return;
    }
    if (!ftp_.FtpConnected()) {
        SessionEndFailure();
        return;
    }
    Failed(DescribeRefusal(conversation_.LastCommand(), conversation_.LastReply()),
           ExitStatusOfRefusal(conversation_.LastReply()));
}

void CliSession::SessionEndFailure() {
    // The same loss gets a different status by operation: during a listing or a file transfer it
    // is a transfer cut short, during a login or a directory change a connection failure.
    Failed(DescribeSessionEnd(conversation_.LastCommand(), conversation_.LastReply()),
           moves_ == Moves::Data ? kExitTransfer : kExitConnect);
}

void CliSession::Finish(bool succeeded) {
    // The first verdict stands. A session that ends after its operation completed, or a timer that
    // fires late, changes neither the result nor finishedAt_.
    if (finished_)
        return;
    finished_ = true;
    succeeded_ = succeeded;
    finishedAt_ = Clock::now();
    if (loop_)
        loop_->quit();
}

bool CliSession::Login(const SessionLogin& login) {
    // Kept for Facts, which names the host and port in failure texts and looks for line breaks in
    // the user name and password.
    login_ = login;
    ftp_.SetFtpServer(login.host);
    ftp_.SetFtpPort(login.port);
    ftp_.SetUserName(login.userName);
    ftp_.SetUserPassword(login.password);
    ftp_.SetUserAccount(login.account);
    ftp_.SetTimeOutConnect(timeOuts_.connect);
    ftp_.SetTimeOutArp(timeOuts_.lookup);
    ftp_.SetTimeOutReply(timeOuts_.reply);
    stage_ = SessionStage::Connect;
    return Run(Expect::Completion, Moves::Nothing, [this] {
        // Without a socket nothing follows: the reason was reported already.
        if (!ftp_.Login() && !ftp_.HasSocket())
            Finish(false);
    });
}

bool CliSession::ChangeDirectory(const std::string& directory) {
    return Run(Expect::Completion, Moves::Nothing, [&] { ftp_.ChangeDirectory(directory); });
}

bool CliSession::ListDirectory() {
    return Run(Expect::Completion, Moves::Data, [this] { ftp_.ListDirectory(); });
}

void CliSession::WriteListing(ShownZone zone, std::ostream& out) const {
    if (ftp_.ListingMachineReadable())
        WriteMachineListing(ftp_.ListingLines(), zone, out);
    else
        WriteParsedListing(ftp_.ServerType(), ftp_.ListingLines(), out);
}

bool CliSession::Retrieve(const std::string& remoteName, const std::string& localPath, bool resume,
                          TransferFigures& figures) {
    uploading_ = false;
    resuming_ = resume;
    // The base is taken before the request starts, while the local file still has its old length.
    // The total of -1 stands until the engine or a reply tells the size.
    if (progress_)
        progress_->Start(remoteName, resume ? ResumedDownloadBase(localPath) : 0, -1);
    return Transfer(localPath, remoteName, figures, &TLumoFtp::RetrieveFile, resume);
}

bool CliSession::Store(const std::string& localPath, const std::string& remoteName, bool resume,
                       TransferFigures& figures) {
    uploading_ = true;
    resuming_ = resume;
    // The base starts at 0 even for a resumed upload, since the length of the remote copy is not
    // known yet; NoteSize sets it once the server has told it.
    if (progress_)
        progress_->Start(remoteName, 0, -1);
    return Transfer(localPath, remoteName, figures, &TLumoFtp::StoreFile, resume);
}

bool CliSession::Transfer(const std::string& localPath, const std::string& remoteName,
                          TransferFigures& figures, void (TLumoFtp::*request)(bool), bool resume) {
    ftp_.SetLocalFile(localPath);
    ftp_.SetRemoteFile(remoteName);
    const Clock::time_point started = Clock::now();
    const bool succeeded = Run(Expect::Completion, Moves::Data, [&] { (ftp_.*request)(resume); });
    if (progress_)
        progress_->Finish();
    // The end is the moment Finish ran, so leaving the loop and finishing the meter do not count
    // towards the duration.
    figures.milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(finishedAt_ - started).count();
    figures.bytes = ftp_.BytesTransferred();
    return succeeded;
}

void CliSession::Quit() {
    if (!ftp_.FtpConnected())
        return;
    // The timer bounds the wait for a server that does not close. It outlives Run, and whichever
    // comes first, the timeout or OnQuit, decides the result.
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [this] { Finish(false); });
    Run(Expect::SessionEnd, Moves::Nothing, [&] {
        bound.start(kQuitWaitMs);
        ftp_.Quit();
    });
}

namespace {

// The size MLST's facts give, once its reply has ended.
std::optional<std::int64_t> SizeFromMlst(const Conversation& conversation) {
    MachineEntry entry;
    const std::string& facts = conversation.LastFactLine();
    // "250 " with a blank marks the last line of the reply, while "250-" opens it. The facts line
    // starts with a blank, which substr(1) drops; the test for empty must come first, as substr(1)
    // throws on an empty view.
    if (!conversation.LastReply().starts_with("250 ") || facts.empty() ||
        !ParseMachineListingLine(std::string_view(facts).substr(1), entry))
        return std::nullopt;
    return entry.size;
}

} // namespace

// The progress learns the file's size from the reply to SIZE or MLST: a download's whole size, or where
// the remote copy of a resumed upload ends.
void CliSession::NoteSize() {
    if (!progress_)
        return;
    const std::string& command = conversation_.LastCommand();
    std::optional<std::int64_t> size;
    if (command == "SIZE")
        size = SizeFromSizeReply(conversation_.LastReply());
    else if (command == "MLST")
        size = SizeFromMlst(conversation_);
    if (!size)
        return;
    // A fresh upload matches neither branch: a size reported then belongs to the remote file about
    // to be replaced, not to the data being sent.
    if (!uploading_)
        progress_->SetTotal(*size);
    else if (resuming_)
        progress_->SetBase(*size);
}

void CliSession::OnInfo(TLumoFtp*, FtpInfo info, const std::string& text) {
    switch (info) {
    case FtpInfo::ftpiSent:
        // The meter is erased before a log line so that the two do not mix; without a log nothing
        // is printed and it can stay.
        if (progress_ && conversation_.Logging())
            progress_->Erase();
        conversation_.Sent(text);
        return;
    case FtpInfo::ftpiReceived:
        if (progress_ && conversation_.Logging())
            progress_->Erase();
        conversation_.Received(text);
        NoteSize();
        return;
    case FtpInfo::ftpiProgress:
        if (progress_)
            progress_->Update(ftp_.BytesTransferred());
        return;
    case FtpInfo::ftpiTransferSize:
        // Text that is no number becomes -1, the same value that Retrieve and Store start with.
        if (progress_)
            progress_->SetTotal(ParseDecimal<std::int64_t>(text).value_or(-1));
        return;
    case FtpInfo::ftpiResolving:
        stage_ = SessionStage::Lookup;
        return;
    case FtpInfo::ftpiConnecting:
        stage_ = SessionStage::Connect;
        return;
    case FtpInfo::ftpiConnected:
        stage_ = SessionStage::Session;
        conversation_.Note("Connected to " + text);
        return;
    case FtpInfo::ftpiCommandFailed:
        // An empty text leaves an earlier refusal in place.
        if (!text.empty())
            refusal_ = text;
        return;
    case FtpInfo::ftpiNote:
        if (progress_ && conversation_.Logging())
            progress_->Erase();
        conversation_.Note(text);
        // A time not kept or a file not verified is what the user asked for and did not get.
        if (extrasWarnings_ &&
            (text.starts_with("Not verified") || text.find(" keeps the time of its ") != std::string::npos)) {
            if (progress_)
                progress_->Erase();
            *extrasWarnings_ << "lumoftp-cli: warning: " << EscapedForTerminal(text) << "\n";
        }
        return;
    default:
        return;
    }
}

void CliSession::OnError(TLumoFtp*, FtpError error, const std::string& text) {
    // The first report of an operation is its cause; what follows is its consequence.
    if (!finished_ && failure_.empty()) {
        const FailureFacts facts = Facts(error, text);
        Failed(DescribeFailure(facts), ExitStatusOfFailure(facts, moves_ == Moves::Data));
    }
}

FailureFacts CliSession::Facts(FtpError error, const std::string& text) const {
    FailureFacts facts;
    facts.error = error;
    facts.additionalText = text;
    facts.stage = stage_;
    facts.host = login_.host;
    facts.port = login_.port;
    // Each stage has its own limit, so a timeout text names the seconds that really applied: by
    // default 20 for the lookup and 30 for connecting.
    switch (stage_) {
    case SessionStage::Lookup:
        facts.timeOutSeconds = timeOuts_.lookup;
        break;
    case SessionStage::Connect:
        facts.timeOutSeconds = timeOuts_.connect;
        break;
    case SessionStage::Session:
        facts.timeOutSeconds = timeOuts_.reply;
        break;
    }
    facts.lastCommand = conversation_.LastCommand();
    facts.lastReply = conversation_.LastReply();
    facts.localFile = ftp_.LocalFile();
    facts.localReason = ftp_.LocalErrorReason();
    // The engine refuses to send a login line that holds a line break; the server never saw it.
    if (error == FtpError::ftpeAccessDenied && !refusal_.empty()) {
        if (HoldsLineBreak(login_.password))
            facts.unsendable = "password";
        else if (HoldsLineBreak(login_.userName))
            facts.unsendable = "user name";
    }
    return facts;
}

void CliSession::OnCompleted(TLumoFtp*) {
    // A completion that arrives during Quit is ignored, as there the end of the session is
    // awaited.
    if (expect_ == Expect::Completion)
        Finish(ftp_.Success());
}

void CliSession::OnQuit(TLumoFtp*) {
    // Comes first so that an unfinished last line of the server is already the last reply when
    // SessionEndFailure reads it.
    conversation_.SessionEnded();
    if (finished_)
        return;
    if (expect_ == Expect::Completion && failure_.empty())
        SessionEndFailure();
    // The same event is success for Quit and failure for any other operation.
    Finish(expect_ == Expect::SessionEnd);
}

} // namespace lumo::cli
