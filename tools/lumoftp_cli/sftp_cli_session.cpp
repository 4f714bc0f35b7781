/*
 * Turns the SFTP engine's requests, which report back through events, into calls that return once
 * the outcome is known. Run clears the last outcome, starts a request and spins a local event
 * loop; a completion or quit event reaches Finish, which records the result and stops the loop,
 * and Failed then words the error and picks the exit status. Host key and credential questions
 * arrive while an operation runs and are answered inside their handlers. Login has to come before
 * the other operations, as it configures the engine and records the directory that relative paths
 * start from.
 */
#include "tools/lumoftp_cli/sftp_cli_session.h"

#include "sftp/sftp_error_text.h"
#include "tools/lumoftp_cli/host_key_trust.h"
#include "tools/lumoftp_cli/listing_output.h"
#include "tools/lumoftp_cli/progress_meter.h"
#include "tools/lumoftp_cli/terminal_text.h"

#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ostream>
#include <sys/stat.h>

namespace lumo::cli {
namespace {

using Clock = std::chrono::steady_clock;

// What the engine notes when a key without its public half does not open without a passphrase.
constexpr std::string_view kNoPublicHalf = "left out: no ";

// Avoids a doubled slash at the root: "/" and "pub" give "/pub", and "/home/u" and "pub" give
// "/home/u/pub".
std::string JoinPath(const std::string& directory, const std::string& name) {
    return directory.ends_with('/') ? directory + name : directory + "/" + name;
}

// The first time is the access time, the second the modification time, both in whole seconds. On
// false, errno holds the reason for the caller.
bool SetFileTimes(const std::string& path, const SftpEntry& entry) {
    const timespec times[2] = {{static_cast<time_t>(entry.accessed), 0},
                               {static_cast<time_t>(entry.modified), 0}};
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

} // namespace

SftpCliSession::SftpCliSession(const SftpSessionOptions& options) : options_(options) {
    // The handlers are bound to this object's address, which is one reason it must not be copied.
    sftp_.OnSftpInfo = SftpConnection::TSftpInfoEvent::Member<&SftpCliSession::OnInfo>(this);
    sftp_.OnSftpError = SftpConnection::TSftpErrorEvent::Member<&SftpCliSession::OnError>(this);
    sftp_.OnSftpHostKey = SftpConnection::TSftpHostKeyEvent::Member<&SftpCliSession::OnHostKey>(this);
    sftp_.OnSftpNeedInfo = SftpConnection::TSftpInfoNeededEvent::Member<&SftpCliSession::OnNeedInfo>(this);
    sftp_.OnSftpProgress = SftpConnection::TSftpProgressEvent::Member<&SftpCliSession::OnProgress>(this);
    sftp_.OnSftpQuit = SftpConnection::TNotifyEvent::Member<&SftpCliSession::OnQuit>(this);
    // One handler serves five events because only one operation runs at a time; whichever fires
    // belongs to the current Run.
    const auto completed = SftpConnection::TNotifyEvent::Member<&SftpCliSession::OnCompleted>(this);
    sftp_.OnLoggedIn = completed;
    sftp_.OnDirectoryChanged = completed;
    sftp_.OnListingDone = completed;
    sftp_.OnFileReceived = completed;
    sftp_.OnFileStored = completed;
}

SftpCliSession::~SftpCliSession() = default;

template <typename Start> bool SftpCliSession::Run(SftpStep step, Start start) {
    step_ = step;
    // Must be reset before the request starts, since an event may arrive while `start` is still
    // running.
    finished_ = false;
    succeeded_ = false;
    failure_.clear();
    failureStatus_ = kExitSuccess;
    QEventLoop loop;
    loop_ = &loop;
    start();
    // The request may already have finished inside `start`. Quitting a loop that is not yet
    // running has no effect, so entering it then would wait for an event that has already passed.
    if (!finished_)
        loop.exec();
    // The loop is a local, so the pointer is cleared before it dies; a later event then finds no
    // loop to quit.
    loop_ = nullptr;
    if (!succeeded_)
        Failed();
    return succeeded_;
}

// The first call decides the outcome and later ones are ignored, for instance a quit event that
// follows a completed operation. Since finished_ starts out true, events before the first Run
// change nothing either.
void SftpCliSession::Finish(bool succeeded) {
    if (finished_)
        return;
    finished_ = true;
    succeeded_ = succeeded;
    // Taken at the event itself; Transfer measures its duration up to this moment.
    finishedAt_ = Clock::now();
    if (loop_)
        loop_->quit();
}

// Goes from the most specific reason to the most general: the driver's own, then a missing
// password, then the engine's error. An operation that fails while a quit is expected leaves no
// failure text.
void SftpCliSession::Failed() {
    if (expectQuit_)
        return;
    if (!ownReason_.empty()) {
        failure_ = ownReason_;
        failureStatus_ = kExitLogin;
        return;
    }
    const SftpError error = sftp_.LastError();
    // The engine knows only that authentication failed. passwordMissing_ adds that the server
    // wanted a password and there was no terminal to ask on, so the user can be told where to
    // supply one.
    if (error == SftpError::AuthenticationFailed && passwordMissing_) {
        failure_ = "no key was accepted and there is no password for " + login_.userName + " at " +
                   login_.host + ": give it in " + kPasswordVariable +
                   ", in a netrc file (--netrc), or on a terminal when asked";
        failureStatus_ = kExitLogin;
        return;
    }
    failure_ = Shown(sftp_.LastErrorText().empty() ? SftpErrorText(error) : sftp_.LastErrorText());
    // The advice is stored at every host key question, so it is added only when the key was really
    // the cause.
    if ((error == SftpError::HostKeyRefused || error == SftpError::HostKeyChanged) && !hostKeyAdvice_.empty())
        failure_ += ". " + hostKeyAdvice_;
    // The step is passed along because the exit status may depend on what was being done as well
    // as on the error.
    failureStatus_ = ExitStatusOfSftpError(error, step_);
}

bool SftpCliSession::Login(const SftpLogin& login) {
    login_ = login;
    sftp_.SetHost(login.host);
    sftp_.SetPort(login.port);
    sftp_.SetUserName(login.userName);
    sftp_.SetUserPassword(login.password.value_or(""));
    sftp_.SetTimeOutConnect(options_.timeOuts.connect);
    sftp_.SetTimeOutReply(options_.timeOuts.reply);
    // The folder is made from the engine's present SSH directory, so it has to be built before
    // that directory is replaced. It is held in a member because the engine goes on using its
    // path.
    if (!options_.identity.empty()) {
        std::string error;
        identity_ = IdentityFolder::Make(options_.identity, sftp_.SshDirectory(), &error);
        if (!identity_) {
            // This return does not pass through Run, so the failure is filled in by hand.
            failure_ = error;
            failureStatus_ = kExitLocalFile;
            return false;
        }
        sftp_.SetSshDirectory(identity_->Path());
        // Keys held by an agent would otherwise be offered beside the named one.
        sftp_.SetAgentSocket("");
    }
    // A request refused at once raises no event, so the wait is ended here. If the engine is busy
    // despite the false result, its event is still to come and the loop waits for it.
    const bool loggedIn = Run(SftpStep::Login, [this] {
        // Refused before it began: nothing follows.
        if (!sftp_.Login() && !sftp_.Busy())
            Finish(false);
    });
    home_ = sftp_.CurrentDirectory();
    return loggedIn;
}

bool SftpCliSession::ChangeDirectory(const std::string& directory) {
    // A relative path starts from the login directory, not the current one: with home_ "/home/u",
    // "b" means "/home/u/b" even after a change to "/a".
    const std::string path = directory.starts_with('/') ? directory : JoinPath(home_, directory);
    return Run(SftpStep::Command, [&] { sftp_.ChangeDirectory(path); });
}

bool SftpCliSession::ListDirectory() {
    // Cleared first, so a failed listing does not leave the names of an earlier folder behind.
    files_.clear();
    const bool listed = Run(SftpStep::Listing, [this] { sftp_.ListDirectory(); });
    if (listed)
        files_ = SftpFileNames(sftp_.Listing());
    return listed;
}

void SftpCliSession::WriteListing(ShownZone zone, std::ostream& out) const {
    WriteSftpListing(sftp_.Listing(), zone, out);
}

bool SftpCliSession::Retrieve(const std::string& remoteName, const std::string& localPath, bool resume,
                              TransferFigures& figures) {
    sftp_.SetLocalFile(localPath);
    sftp_.SetRemoteFile(remoteName);
    if (!Transfer(SftpStep::Download, remoteName, figures, resume))
        return false;
    // Runs only after a complete download. Times that cannot be kept cause a warning, and the
    // download still counts as a success.
    if (options_.keepTimes)
        KeepRemoteTime(remoteName, localPath);
    return true;
}

bool SftpCliSession::Store(const std::string& localPath, const std::string& remoteName, bool resume,
                           TransferFigures& figures) {
    sftp_.SetLocalFile(localPath);
    sftp_.SetRemoteFile(remoteName);
    if (!Transfer(SftpStep::Upload, remoteName, figures, resume))
        return false;
    if (options_.keepTimes)
        Warn("Not kept: " + remoteName +
             " keeps the time of its upload (the driver sets no times over SFTP)");
    return true;
}

bool SftpCliSession::Transfer(SftpStep step, const std::string& name, TransferFigures& figures, bool resume) {
    // The size is not known yet; OnProgress sets the total once the engine reports it.
    if (options_.progress)
        options_.progress->Start(name, 0, -1);
    const Clock::time_point started = Clock::now();
    const bool succeeded = Run(step, [&] {
        if (step == SftpStep::Download)
            sftp_.RetrieveFile(resume);
        else
            sftp_.StoreFile(resume);
    });
    if (options_.progress)
        options_.progress->Finish();
    // The figures are filled in after a failure too, so the caller can count what a broken
    // transfer moved.
    figures.milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(finishedAt_ - started).count();
    figures.bytes = sftp_.BytesTransferred();
    if (succeeded && options_.verify)
        Warn("Not verified: " + name + " (SFTP offers no checksums)");
    return succeeded;
}

// The remote file's times come from the folder's listing: the one held if it names the file, else a new one.
void SftpCliSession::KeepRemoteTime(const std::string& remoteName, const std::string& localPath) {
    // Searches afresh at each call, because a new listing may replace the entries that an earlier
    // iterator pointed to.
    const auto named = [&] {
        return std::find_if(sftp_.Listing().begin(), sftp_.Listing().end(),
                            [&](const SftpEntry& entry) { return entry.name == remoteName; });
    };
    const bool held = named() != sftp_.Listing().end();
    const std::vector<std::string> files = files_;
    const bool listed = held || Run(SftpStep::Listing, [this] { sftp_.ListDirectory(); });
    files_ = files;
    const auto entry = named();
    // Covers three cases: the new listing failed, it does not name the file, or it names it
    // without times.
    if (!listed || entry == sftp_.Listing().end() || !entry->hasTimes) {
        Warn("Not kept: " + localPath + " keeps the time of its download (the server's listing gave none)");
        return;
    }
    if (!SetFileTimes(localPath, *entry))
        Warn("Not kept: " + localPath + " keeps the time of its download (" + std::strerror(errno) + ")");
}

void SftpCliSession::Quit() {
    if (!sftp_.Connected())
        return;
    // Bounds the wait for a server that does not answer the quit. The timer is local, so it cannot
    // fire after this method returns.
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [this] { Finish(false); });
    // Set before Run, because OnQuit reads it to count the closing as a success and Failed reads
    // it to stay silent when the time runs out.
    expectQuit_ = true;
    Run(SftpStep::Command, [&] {
        bound.start(CliSession::kQuitWaitMs);
        sftp_.Quit();
    });
    expectQuit_ = false;
}

void SftpCliSession::EndLogin(std::string reason) {
    // The reason is stored before quitting, since the quit event ends the running operation and
    // Failed looks for this text first.
    ownReason_ = std::move(reason);
    sftp_.Quit();
}

std::string SftpCliSession::Shown(const std::string& text) const {
    return identity_ ? identity_->Shown(text) : text;
}

void SftpCliSession::Log(char mark, const std::string& text) {
    if (!options_.log)
        return;
    // The meter is taken off the terminal first, so that the line does not run into it. Log text
    // can come from the server, so it is escaped to keep control sequences from acting on the
    // terminal.
    if (options_.progress)
        options_.progress->Erase();
    *options_.log << mark << ' ' << EscapedForTerminal(Shown(text)) << "\n";
}

// A text that already begins with "WARNING" keeps that word and gets no second label.
void SftpCliSession::Warn(const std::string& text) {
    if (!options_.warnings)
        return;
    if (options_.progress)
        options_.progress->Erase();
    *options_.warnings << "lumoftp-cli: " << (text.starts_with("WARNING") ? "" : "warning: ")
                       << EscapedForTerminal(text) << "\n";
}

void SftpCliSession::OnInfo(SftpConnection*, SftpInfo info, const std::string& text) {
    switch (info) {
    case SftpInfo::Request:
        Log('>', text);
        return;
    case SftpInfo::Reply:
    case SftpInfo::CommandFailed:
        Log('<', text);
        return;
    case SftpInfo::TransferSize:
        Log('*', "size " + text);
        return;
    case SftpInfo::Note:
        // If Shown changes the note, the note is taken to concern the identity folder, and so the
        // key named on the command line. Notes about anything else are only logged.
        Log('*', text);
        // A key given by name that cannot be offered ends the login, rather than going on without it.
        if (identity_ && Shown(text) != text && text.find(kNoPublicHalf) != std::string::npos)
            EndLogin("the key " + options_.identity +
                     " does not open without a passphrase, and there is no " + options_.identity +
                     ".pub beside it to offer first (ssh-keygen -y -f " + options_.identity + " makes it)");
        return;
    default:
        Log('*', text);
        return;
    }
}

// Does not end the operation: a completion or quit event does that, and Failed then asks the
// engine for its last error.
void SftpCliSession::OnError(SftpConnection*, SftpError, const std::string& text) {
    Log('*', text);
}

void SftpCliSession::OnHostKey(SftpConnection*, SftpConnection::HostKeyQuestion& question) {
    const HostKeyDecision decision = DecideHostKey(question, options_.trustedHostKey);
    question.answer = decision.answer;
    // Kept for Failed, which runs only after this handler has returned.
    hostKeyAdvice_ = decision.advice;
    if (!decision.warning.empty())
        Warn(decision.warning);
}

void SftpCliSession::OnNeedInfo(SftpConnection*, SftpConnection::CredentialQuestion& question) {
    // Set first, so that each early return below declines the question.
    question.reply = CredentialReply::Skip;
    const bool ownKey = identity_ && question.need == SftpInfoNeeded::KeyPassphrase;
    if (!options_.prompt) {
        if (question.need == SftpInfoNeeded::Password)
            passwordMissing_ = true;
        // A skipped passphrase for the named key ends the login, as that key is the only one to be
        // offered.
        if (ownKey)
            EndLogin("the key " + options_.identity +
                     " needs its passphrase, and there is no terminal to ask for it on");
        return;
    }
    if (options_.progress)
        options_.progress->Erase();
    // The password prompt is worded here. Other prompts may carry the server's own text, so they
    // are escaped before they reach the terminal.
    const std::string prompt = question.need == SftpInfoNeeded::Password
                                   ? "Password for " + login_.userName + " at " + login_.host + ": "
                                   : EscapedForTerminal(Shown(question.prompt)) + ": ";
    std::optional<std::string> answer = options_.prompt->AskPassword(prompt);
    if (!answer) {
        if (ownKey)
            EndLogin("the key " + options_.identity + " needs its passphrase, and none was given");
        return;
    }
    question.text = std::move(*answer);
    question.reply = CredentialReply::Given;
}

void SftpCliSession::OnProgress(SftpConnection*, std::int64_t done, std::int64_t size) {
    if (!options_.progress)
        return;
    // `done` counts from the start of the file, `moved` only this transfer. Resumed at 600 of 1000
    // bytes with 100 moved, `done` is 700 and the base 600.
    const std::int64_t moved = sftp_.BytesTransferred();
    options_.progress->SetTotal(size);
    options_.progress->SetBase(done - moved);
    options_.progress->Update(moved);
}

void SftpCliSession::OnCompleted(SftpConnection*) {
    Finish(sftp_.Success());
}

// The session's end is a success only when Quit asked for it; during another operation it is a
// failure.
void SftpCliSession::OnQuit(SftpConnection*) {
    Finish(expectQuit_);
}

} // namespace lumo::cli
