// Construction, the request pattern every operation follows, and the two
// notifications (ready, quit) that the component posts to itself so that
// completion events run after the callback that decided them has returned.
#include "ftp/lumo_ftp.h"

#include "ftp/reply_text.h"

#include <QTimer>

namespace lumo {

TLumoFtp::TLumoFtp()
    : replyWatch_(std::make_unique<QTimer>()), listenSocket_(std::make_unique<TLumoSocket>()),
      dataSocket_(std::make_unique<TLumoSocket>()) {
    SetFtpPort(21);
    OnMessage = MessageEvent::Member<&TLumoFtp::HandleMessage>(this);
    listenSocket_->StartWinsock();
    dataSocket_->StartWinsock();
    replyWatch_->setInterval(1000);
    QObject::connect(replyWatch_.get(), &QTimer::timeout, [this] { CheckReplyTimeOut(); });
}

TLumoFtp::~TLumoFtp() {
    replyWatch_->stop();
    dataSocket_.reset();
    listenSocket_.reset();
    Close();
}

void TLumoFtp::SetWinsockStarted(bool started) {
    if (started)
        StartWinsock();
    else
        UnloadWinsock();
}

// The steps shared by every request that needs a connection. False when the
// request is refused (not connected, or busy); the refusal is reported.
bool TLumoFtp::AcceptRequest(PendingEvent event, bool setsSuccess) {
    if (setsSuccess)
        success_ = true;
    if (!ftpConnected_) {
        ReportInfo(FtpInfo::ftpiDisconnected, "");
        return false;
    }
    if (busy_) {
        ReportInfo(FtpInfo::ftpiBusy, "");
        return false;
    }
    pendingEvent_ = event;
    lastFtpError_ = FtpError::ftpeNone;
    localErrorReason_.clear();
    notResumed_ = false;
    busy_ = true;
    transfer_ = {};
    return true;
}

void TLumoFtp::ReportInfo(FtpInfo info, const std::string& text) {
    OnFtpInfo(this, info, text);
}

void TLumoFtp::PostReady() {
    readyPosted_ = true;
    PostMessage(kMsgReady);
}

void TLumoFtp::PostQuit() {
    PostMessage(kMsgQuit);
}

void TLumoFtp::HandleMessage(TLumoSocket*, Message& message) {
    switch (message.msg) {
    case kMsgReady:
        ReadyNotification();
        return;
    case kMsgQuit:
        busy_ = false;
        OnFtpQuit(this);
        return;
    case kMsgSendFile:
        SendFile();
        return;
    default:
        return;
    }
}

void TLumoFtp::ReadyNotification() {
    busy_ = false;
    readyPosted_ = false;
    // Before OnFtpReady, whose handler may already start the next request.
    EndTransfer();
    OnFtpReady(this);
    const PendingEvent event = pendingEvent_;
    pendingEvent_ = PendingEvent::None;
    FireCompletion(event);
}

void TLumoFtp::FireCompletion(PendingEvent event) {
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

void TLumoFtp::RenameFile(const std::string& oldName, const std::string& newName) {
    if (!AcceptRequest(PendingEvent::FileRenamed, true))
        return;
    renameTo_ = newName;
    Command("RNFR " + oldName, stRnfr);
}

void TLumoFtp::RemoveDirectory(const std::string& name) {
    if (AcceptRequest(PendingEvent::DirectoryDeleted, true))
        Command("RMD " + name, stSimple);
}

void TLumoFtp::MakeDirectory(const std::string& name) {
    if (AcceptRequest(PendingEvent::DirectoryCreated, true))
        Command("MKD " + name, stSimple);
}

void TLumoFtp::DeleteFile(const std::string& name) {
    if (AcceptRequest(PendingEvent::FileDeleted, true))
        Command("DELE " + name, stSimple);
}

void TLumoFtp::ChangeDirectory(const std::string& name) {
    if (!AcceptRequest(PendingEvent::DirectoryChanged, true))
        return;
    initialDirectory_ = name;
    Command("CWD " + name, stSimple);
}

void TLumoFtp::ListDirectory() {
    if (AcceptRequest(PendingEvent::ListingDone, false))
        Command("PWD", stPwd);
}

void TLumoFtp::Quit() {
    if (AcceptRequest(PendingEvent::None, false))
        Command("QUIT", stQuit);
}

void TLumoFtp::SendCommand(const std::string& text) {
    // A line break would put a second, unlogged command on the wire.
    if (HoldsLineBreak(text)) {
        ReportInfo(FtpInfo::ftpiCommandFailed, "Command not sent: it holds a line break");
        return;
    }
    SendLine(text);
    // Between operations the reply answers this command alone; during one it stays that operation's
    // affair, as before.
    if (loggedIn_ && !busy_ && !shutDown_)
        SetState(stRawCommand);
}

} // namespace lumo
