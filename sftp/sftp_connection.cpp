/*
 * Drives one SFTP session as a state machine. Socket notifications and wake-ups call RunStep,
 * which runs the step kSteps holds for state_ and then decides what to listen for next. Requests
 * enter through AcceptRequest, one at a time, and end in Finish; Fail ends the whole session
 * through ShutDown. The ready and quit handlers are not called from inside a step: a flag is set,
 * and ReadyNotification calls them from the event loop.
 */
#include "sftp/sftp_connection.h"

#include "net/lumo_socket.h"
#include "net/wake_up.h"
#include "sftp/sftp_error_text.h"
#include "sftp/ssh_session.h"
#include "stores/server_list_location.h"

#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QTimer>
#include <chrono>
#include <cstdlib>

namespace lumo {

namespace {

Q_LOGGING_CATEGORY(lcState, "lumo.sftp.state", QtWarningMsg)

constexpr int kWatchIntervalMs = 1000;

// A steady clock, so a change of the system time can neither trigger a timeout nor put one off.
std::int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string EnvironmentOr(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as set; the fallback is for a missing one.
    return value ? std::string(value) : fallback;
}

const char* StateName(SftpConnection::State state) {
    // The order must follow the State enum, as must that of kSteps. One name too few still
    // compiles and leaves a null pointer at the end.
    constexpr std::array<const char*, static_cast<std::size_t>(SftpConnection::State::Count)> kNames = {
        "Idle",         "Connecting",  "Handshake",    "HostKeyAsked", "AuthNone",        "AuthAgent",
        "AuthKeyOffer", "AuthKeySign", "AuthPassword", "AuthKbdint",   "CredentialAsked", "ChannelOpen",
        "Subsystem",    "Sftp",
    };
    return kNames[static_cast<std::size_t>(state)];
}

} // namespace

// One step per state, called at every notification of the socket while the state lasts.
const std::array<SftpConnection::Step, static_cast<std::size_t>(SftpConnection::State::Count)>
    SftpConnection::kSteps = {
        &SftpConnection::StepNothing,      // Idle
        &SftpConnection::StepNothing,      // Connecting: the TLumoSocket's callbacks
        &SftpConnection::StepHandshake,    // Handshake
        &SftpConnection::StepNothing,      // HostKeyAsked: AnswerHostKey
        &SftpConnection::StepAuthNone,     // AuthNone
        &SftpConnection::StepAuthAgent,    // AuthAgent
        &SftpConnection::StepAuthKeyOffer, // AuthKeyOffer
        &SftpConnection::StepAuthKeySign,  // AuthKeySign
        &SftpConnection::StepAuthPassword, // AuthPassword
        &SftpConnection::StepAuthKbdint,   // AuthKbdint
        &SftpConnection::StepNothing,      // CredentialAsked: AnswerCredential
        &SftpConnection::StepChannelOpen,  // ChannelOpen
        &SftpConnection::StepSubsystem,    // Subsystem
        &SftpConnection::StepSftp,         // Sftp
};

SftpConnection::SftpConnection()
    : sshDirectory_(EnvironmentOr("HOME", "") + "/.ssh"), agentSocket_(EnvironmentOr("SSH_AUTH_SOCK", "")),
      knownHostsFile_((UserConfigDirectory() / kKnownHostsFileName).string()),
      tcp_(std::make_unique<TLumoSocket>()),
      wakeUp_(std::make_unique<WakeUp>(Callback<>::Member<&SftpConnection::RunStep>(this))),
      readyTimer_(std::make_unique<QTimer>()), watchTimer_(std::make_unique<QTimer>()) {
    tcp_->OnConnect = TLumoSocket::TNotifyEvent::Member<&SftpConnection::OnTcpConnect>(this);
    tcp_->OnTimeOut = TLumoSocket::TNotifyEvent::Member<&SftpConnection::OnTcpTimeOut>(this);
    readyTimer_->setSingleShot(true);
    readyTimer_->setInterval(0);
    QObject::connect(readyTimer_.get(), &QTimer::timeout, [this] { ReadyNotification(); });
    watchTimer_->setInterval(kWatchIntervalMs);
    QObject::connect(watchTimer_.get(), &QTimer::timeout, [this] { CheckTimeOut(); });
    // Room for two blocks with their overhead and 4096 bytes more, so filling the outbox up to
    // there needs no allocation.
    outbox_.reserve(2 * (kBlock + sftp::kWriteOverhead) + 4096);
}

SftpConnection::~SftpConnection() {
    StopWatching();
}

void SftpConnection::SetState(State next) {
    if (next == state_)
        return;
    qCDebug(lcState) << StateName(state_) << "->" << StateName(next);
    state_ = next;
}

SftpConnection::Scope::~Scope() {
    // Only the outermost scope acts on a quit. If a handler called from RunStep calls Quit, only
    // the flag is set; when RunStep returns, depth_ falls to 0 and the session shuts down here.
    if (--connection_.depth_ > 0 || !connection_.quitRequested_)
        return;
    connection_.quitRequested_ = false;
    connection_.ShutDown();
}

void SftpConnection::RunStep() {
    const Scope scope(*this);
    if (state_ == State::Idle)
        return;
    (this->*kSteps[static_cast<std::size_t>(state_)])();
    // The step may have changed the state or left bytes unsent, so the notifiers are set anew. If
    // it ended the session they are gone, and the call does nothing.
    WatchSocket();
}

void SftpConnection::OnReadable() {
    RunStep();
}

void SftpConnection::OnWritable() {
    // A timeout of 0 sends what the socket takes now without waiting, as the event loop must not
    // block.
    if (ssh_ && ssh_->session)
        ssh_blocking_flush(ssh_->session, 0);
    RunStep();
}

// The read notifier runs while a step may want input; the write notifier only while libssh holds bytes
// that the kernel would not take. A question that is open hears nothing: its answer runs the next step.
void SftpConnection::WatchSocket() {
    if (!readNotifier_)
        return;
    const bool asking = state_ == State::HostKeyAsked || state_ == State::CredentialAsked;
    const bool live = state_ != State::Idle && !asking;
    // A socket notifier keeps firing while data lies unread, so left on during a question it would
    // spin the event loop.
    readNotifier_->setEnabled(live);
    writeNotifier_->setEnabled(live && ssh_ && (ssh_get_poll_flags(ssh_->session) & SSH_WRITE_PENDING));
    // Started anew only when it stands still: a restart registers the timer again, which allocates.
    if (!live)
        watchTimer_->stop();
    else if (!watchTimer_->isActive())
        watchTimer_->start();
}

void SftpConnection::StopWatching() {
    readNotifier_.reset();
    writeNotifier_.reset();
    watchTimer_->stop();
}

bool SftpConnection::AcceptRequest(PendingEvent event, Operation operation) {
    success_ = false;
    if (!loggedIn_) {
        ReportInfo(SftpInfo::Disconnected, "Not connected");
        return false;
    }
    // busy_ falls in ReadyNotification, not in Finish, so a request made between the two is still
    // turned away.
    if (busy_) {
        ReportInfo(SftpInfo::Note, "Busy: another request is under way");
        return false;
    }
    busy_ = true;
    pendingEvent_ = event;
    operation_ = operation;
    lastError_ = SftpError::None;
    lastErrorText_.clear();
    aborting_ = false;
    failedMidway_ = false;
    failure_ = SftpError::None;
    failureText_.clear();
    return true;
}

void SftpConnection::ReportInfo(SftpInfo info, const std::string& text) {
    OnSftpInfo(this, info, text);
}

void SftpConnection::ReportError(SftpError error, const std::string& text) {
    lastError_ = error;
    lastErrorText_ = text;
    OnSftpError(this, error, text);
}

// The server said no (or the user stopped it): information for the log, and the request's outcome.
void SftpConnection::Refused(SftpError error, const std::string& text) {
    // Stored here because ReportError would also call OnSftpError. The session stays up for the
    // next request, whereas Fail closes it.
    lastError_ = error;
    lastErrorText_ = text;
    ReportInfo(SftpInfo::CommandFailed, text);
    Finish(false);
}

void SftpConnection::Finish(bool success) {
    success_ = success;
    operation_ = Operation::None;
    PostReady();
}

void SftpConnection::PostReady() {
    // The 0 ms timer moves the handlers off the stack of the step that finished. Starting it again
    // while it runs only restarts it, so ready and quit posted together arrive in one
    // notification, ready first.
    readyPosted_ = true;
    readyTimer_->start();
}

void SftpConnection::ReadyNotification() {
    // What a shut-down left for later is released here, outside every step.
    retired_.reset();
    if (readyPosted_) {
        readyPosted_ = false;
        busy_ = false;
        OnSftpReady(this);
        // Taken and cleared before the completion handler runs: a request made in that handler
        // sets pendingEvent_ itself, and clearing it afterwards would lose that request's
        // completion.
        const PendingEvent event = pendingEvent_;
        pendingEvent_ = PendingEvent::None;
        FireCompletion(event);
    }
    if (quitPosted_) {
        quitPosted_ = false;
        busy_ = false;
        OnSftpQuit(this);
    }
}

// Runs for failed requests too, since Finish and ShutDown leave the event in place; success_ holds
// the outcome.
void SftpConnection::FireCompletion(PendingEvent event) {
    switch (event) {
    case PendingEvent::None:
        return;
    case PendingEvent::LoggedIn:
        OnLoggedIn(this);
        return;
    case PendingEvent::DirectoryChanged:
        OnDirectoryChanged(this);
        return;
    case PendingEvent::DirectoryCreated:
        OnDirectoryCreated(this);
        return;
    case PendingEvent::DirectoryDeleted:
        OnDirectoryDeleted(this);
        return;
    case PendingEvent::FileDeleted:
        OnFileDeleted(this);
        return;
    case PendingEvent::FileReceived:
        OnFileReceived(this);
        return;
    case PendingEvent::FileStored:
        OnFileStored(this);
        return;
    case PendingEvent::ListingDone:
        OnListingDone(this);
        return;
    case PendingEvent::FileRenamed:
        OnFileRenamed(this);
        return;
    }
}

void SftpConnection::Fail(SftpError error) {
    Fail(error, SftpErrorText(error));
}

void SftpConnection::Fail(SftpError error, const std::string& text) {
    // Once the session is down, a further failure from the same step is dropped, so one loss is
    // reported once.
    if (state_ == State::Idle)
        return;
    ReportError(error, text);
    ShutDown();
}

void SftpConnection::FailFromSsh(const char* what) {
    std::string words = ssh_ && ssh_->session ? ssh_get_error(ssh_->session) : "";
    const bool lost = !ssh_ || !ssh_->session || !ssh_is_connected(ssh_->session);
    if (words.empty())
        words = SftpErrorText(lost ? SftpError::ConnectionLost : SftpError::Protocol);
    Fail(lost ? SftpError::ConnectionLost : SftpError::Protocol, std::string(what) + ": " + words);
}

// Everything of the session goes; a request under way ends as failed, then the session.
void SftpConnection::ShutDown() {
    if (state_ == State::Idle)
        return;
    // Qt's notifiers must go before their descriptor closes, or they would watch a dead or reused
    // number.
    StopWatching();
    tcp_->Close();
    EndTransfer();
    listing_.clear();
    SetState(State::Idle);
    operation_ = Operation::None;
    hostKeyQuestion_.reset();
    credentialQuestion_.reset();
    // libssh's objects may be on the stack of the step that failed: they go once it has returned.
    retired_ = std::move(ssh_);
    const bool wasLoggedIn = loggedIn_;
    loggedIn_ = false;
    if (busy_ || pendingEvent_ != PendingEvent::None) {
        success_ = false;
        // Only the flag is set, as the timer start below serves both this and the quit.
        readyPosted_ = true;
    }
    ReportInfo(SftpInfo::Disconnected, wasLoggedIn ? "Disconnected" : "Not connected");
    quitPosted_ = true;
    readyTimer_->start();
}

void SftpConnection::NoteTraffic() {
    lastTrafficTick_ = NowMs();
}

void SftpConnection::CheckTimeOut() {
    // In the Sftp state silence is normal unless a request is unanswered or bytes are unsent.
    const bool waiting = state_ != State::Sftp || requestsOnTheWay_ > 0 || outboxSent_ < outbox_.size();
    if (timeOutReply_ <= 0 || !waiting) {
        // Keeps the tick fresh while nothing is awaited. Otherwise, with a limit of 30 seconds,
        // the first request after ten idle minutes could time out at the next check.
        NoteTraffic();
        return;
    }
    // Checked about once a second, so the failure can come up to a second or so after the limit.
    // The cast precedes the multiplication to keep a large limit from overflowing an int.
    if (NowMs() - lastTrafficTick_ >= static_cast<std::int64_t>(timeOutReply_) * 1000)
        Fail(SftpError::Timeout,
             "No answer from the server for " + std::to_string(timeOutReply_) + " seconds");
}

std::string SftpConnection::JoinPath(const std::string& name) const {
    if (name.empty())
        return currentDirectory_;
    if (name.front() == '/')
        return name;
    // The root already ends in a slash, so / and x give /x, while /home/a and x give /home/a/x.
    // With no directory known the name stays relative.
    if (currentDirectory_.empty() || currentDirectory_.back() == '/')
        return currentDirectory_ + name;
    return currentDirectory_ + "/" + name;
}

void SftpConnection::Quit() {
    if (state_ == State::Idle)
        return;
    ReportInfo(SftpInfo::Note, "Closing the session");
    // Above 0 a step is still on the stack and may use what ShutDown would clear.
    if (depth_ > 0) {
        quitRequested_ = true;
        return;
    }
    ShutDown();
}

} // namespace lumo
