// The control connection: login, connecting, reading replies and sending lines.
#include "ftp/lumo_ftp.h"
#include "ftp/reply_text.h"
#include "ftp/tick_count.h"

#include <QTimer>

namespace lumo {
namespace {

constexpr int kControlBlock = 2048;

} // namespace

bool TLumoFtp::Login() {
    if (busy_) {
        ReportInfo(FtpInfo::ftpiBusy, "");
        return false;
    }
    OnTimeOut = SocketNotifyEvent::Member<&TLumoFtp::OnControlTimeOut>(this);
    shutDown_ = false;
    lastFtpError_ = FtpError::ftpeNone;
    success_ = true;
    pendingEvent_ = PendingEvent::None;
    loggedIn_ = false;
    dataProtected_ = false;
    quitAccepted_ = false;
    epsvRefused_ = false;
    mlsdRefused_ = false;
    hashAlgorithmSet_.reset();
    features_ = {};
    noopRepliesOwed_ = 0;
    EndTransfer();
    StartWinsock();
    if (!WinsockStarted()) {
        ReportError(FtpError::ftpeWinsockNotInitialized);
        return false;
    }
    if (FtpServer().empty()) {
        std::string server;
        OnFtpNeedInfo(this, TFtpInfoNeeded::ftpnHostName, server);
        if (server.empty()) {
            ReportError(FtpError::ftpeNoServer);
            return false;
        }
        SetFtpServer(server);
    }
    if (FtpPort() == 0)
        SetFtpPort(security_ == FtpSecurity::ImplicitTls ? kImplicitTlsPort : kFtpPort);
    replyFilter_.Reset();
    SetState(stGreeting);
    OnConnect = SocketNotifyEvent::Member<&TLumoFtp::OnControlConnect>(this);
    OnRead = SocketNotifyEvent::Member<&TLumoFtp::OnControlRead>(this);
    OnWrite = SocketNotifyEvent::Member<&TLumoFtp::OnControlWrite>(this);
    OnClose = SocketNotifyEvent::Member<&TLumoFtp::OnControlClose>(this);
    controlOutput_.clear();
    CreateSocket();
    if (CheckSocketError())
        return false;
    if (!IPAddress().empty()) {
        SetAddress(IPAddress());
        SetPort(FtpPort());
        Connect();
        return !CheckSocketError();
    }
    ReportInfo(FtpInfo::ftpiResolving, HostName());
    ResolveHost(HostName());
    CheckSocketError();
    return false;
}

void TLumoFtp::HostResolved() {
    if (CheckSocketError())
        return;
    UseResolvedAddress();
    SetPort(FtpPort());
    SetIPAddress(GetAddressText());
    ReportInfo(FtpInfo::ftpiConnecting, IPAddress());
    Connect();
    CheckSocketError();
}

void TLumoFtp::OnControlConnect(TLumoSocket*) {
    if (CheckSocketError())
        return;
    SetState(stGreeting);
    // The address that answered, which after a fallback is not the one the connect began with.
    SetIPAddress(GetAddressText());
    ReportInfo(FtpInfo::ftpiConnected, IPAddress());
    ftpConnected_ = true;
    replyReader_.Clear();
    inReply_ = false;
    NoteActivity();
    NoteTraffic();
    replyWatch_->start();
    if (security_ == FtpSecurity::ImplicitTls)
        StartControlTls();
}

void TLumoFtp::OnControlRead(TLumoSocket*) {
    if (inReply_ || shutDown_)
        return;
    char buffer[kControlBlock];
    std::string line;
    while (!shutDown_) {
        const int received = Receive(buffer, kControlBlock);
        if (CheckSocketError())
            return;
        // A zero byte is dropped, not taken as the end: replies after it in the same read must not be lost.
        std::string text(buffer, static_cast<std::size_t>(received));
        std::erase(text, '\0');
        if (received > 0 && text.empty())
            continue;
        ReportInfo(FtpInfo::ftpiReceived, text);
        if (text.empty())
            return;
        NoteActivity();
        NoteTraffic();
        if (!ReplyUnderway())
            ReplyEnded(); // the bytes begin the next reply
        replyReader_.Append(text);
        while (replyReader_.NextLine(line)) {
            // Each byte that comes restarts the reply time-out: a reply that never ends is bounded by its
            // lines.
            if (++replyLines_ > kMaxReplyLines) {
                Fail(FtpError::ftpeTimeout,
                     "the server's reply did not end after " + std::to_string(kMaxReplyLines) + " lines");
                return;
            }
            inReply_ = true;
            HandleReply(line);
            inReply_ = false;
            // The reply may have ended the session (a fatal reply closes the socket).
            if (shutDown_ || !HasSocket())
                return;
            if (!replyFilter_.InMultiLine())
                ReplyEnded();
        }
        if (replyReader_.Overflowed()) {
            Fail(FtpError::ftpeUnexpectedReply, "the server sent a reply line longer than " +
                                                    std::to_string(ControlLineReader::kMaxControlLine) +
                                                    " bytes");
            return;
        }
    }
}

void TLumoFtp::OnControlClose(TLumoSocket*) {
    // An operation the server walked away from did not succeed.
    if (pendingEvent_ != PendingEvent::None && !readyPosted_)
        success_ = false;
    // Nothing of a transfer outlives the session.
    EndTransfer();
    ReportInfo(FtpInfo::ftpiDisconnected, "Disconnected");
    PostReady();
    PostQuit();
    ftpConnected_ = false;
    loggedIn_ = false;
    replyWatch_->stop();
}

void TLumoFtp::OnControlTimeOut(TLumoSocket*) {
    Fail(FtpError::ftpeTimeout);
}

// The bytes go after everything the control connection still owes, in order; what the socket does not
// take now goes from its write notification. False when the socket failed, which has ended the session.
bool TLumoFtp::SendControl(std::string_view bytes, bool urgent) {
    controlOutput_.push_back({std::string(bytes), urgent});
    return FlushControl();
}

bool TLumoFtp::FlushControl() {
    while (!controlOutput_.empty()) {
        ControlPiece& piece = controlOutput_.front();
        const int length = static_cast<int>(piece.bytes.size());
        const int count =
            piece.urgent ? SendUrgent(piece.bytes.data(), length) : Send(piece.bytes.data(), length);
        if (CheckSocketError()) {
            controlOutput_.clear();
            return false;
        }
        if (count == 0)
            return true; // the write notification sends on
        NoteActivity();
        piece.bytes.erase(0, static_cast<std::size_t>(count));
        if (piece.bytes.empty())
            controlOutput_.pop_front();
    }
    return true;
}

void TLumoFtp::OnControlWrite(TLumoSocket*) {
    if (!shutDown_)
        FlushControl();
}

void TLumoFtp::SendLine(const std::string& text) {
    if (shutDown_)
        return;
    const std::string line = text + "\r\n";
    ReportInfo(FtpInfo::ftpiSent, LineForLog(line));
    if (SendControl(line, false))
        NoteTraffic();
}

void TLumoFtp::Command(const std::string& text, FtpState next) {
    if (HoldsLineBreak(text)) {
        // Never on the wire: the server's part is played by a refusal.
        SetState(next);
        refusalNote_ = "Command not sent: an argument holds a line break";
        DispatchReply("501 Command not sent");
        refusalNote_ = "";
        return;
    }
    SendLine(text);
    SetState(next);
}

void TLumoFtp::AskIfEmpty(TFtpInfoNeeded need, std::string& value) {
    if (value.empty())
        OnFtpNeedInfo(this, need, value);
}

void TLumoFtp::NoteActivity() {
    lastActivityTick_ = TickCountMs();
}

void TLumoFtp::NoteTraffic() {
    lastTrafficTick_ = TickCountMs();
}

bool TLumoFtp::LoggingIn() const {
    switch (state_) {
    case stGreeting:
    case stUser:
    case stPass:
    case stAcct:
    case stSyst:
    case stFeat:
    case stOptsUtf8:
    case stInitialCwd:
    case stAuthTls:
    case stTlsHandshake:
    case stPbsz:
    case stProt:
        return true;
    default:
        return false;
    }
}

bool TLumoFtp::ReplyUnderway() const {
    return replyFilter_.InMultiLine() || !replyReader_.Pending().empty();
}

void TLumoFtp::ReplyEnded() {
    replyStartTick_ = TickCountMs();
    replyLines_ = 0;
}

// A server that stops answering would otherwise hold the component busy forever.
// The watch runs while connected; it counts only while the server owes an answer
// (a passive connect has a time-out of its own). Idle, it keeps the session alive.
void TLumoFtp::CheckReplyTimeOut() {
    if (!ftpConnected_) {
        replyWatch_->stop();
        return;
    }
    // A byte now and then keeps the time-out from running out, but not a reply as a whole from ending.
    const std::int64_t replyBound = static_cast<std::int64_t>(timeOutReply_) * kReplyTimeOutsPerReply;
    if (timeOutReply_ > 0 && ReplyUnderway() && TickCountMs() - replyStartTick_ >= replyBound * 1000) {
        Fail(FtpError::ftpeTimeout,
             "the server's reply did not end within " + std::to_string(replyBound) + " seconds");
        return;
    }
    const bool awaiting = (busy_ && !transfer_.dataConnecting) || LoggingIn() || noopRepliesOwed_ > 0;
    if (!awaiting) {
        NoteActivity();
        SendKeepAlive();
        return;
    }
    if (timeOutReply_ > 0 &&
        TickCountMs() - lastActivityTick_ >= static_cast<std::int64_t>(timeOutReply_) * 1000)
        Fail(FtpError::ftpeTimeout);
}

// NOOP after KeepAliveInterval seconds of silence, only between operations.
void TLumoFtp::SendKeepAlive() {
    if (keepAliveInterval_ <= 0 || !loggedIn_ || busy_ || readyPosted_ || state_ != stIdle || shutDown_)
        return;
    if (TickCountMs() - lastTrafficTick_ < static_cast<std::int64_t>(keepAliveInterval_) * 1000)
        return;
    static constexpr char kNoop[] = "NOOP\r\n";
    ReportInfo(FtpInfo::ftpiSent, kNoop);
    // Counted before it goes: its reply comes before that of any command sent after it.
    ++noopRepliesOwed_;
    if (!SendControl(kNoop, false))
        return;
    NoteActivity();
    NoteTraffic();
}

} // namespace lumo
