// Reporting failures. ReportError leaves the session open; Fail ends it; a
// socket error on the control connection ends it and shuts the component down
// until the next Login, so that nothing more is sent or reported.
#include "ftp/lumo_ftp.h"
#include "ftp/socket_error_table.h"

#include <QTimer>

namespace lumo {

std::string TLumoFtp::ErrorText(FtpError code) const {
    switch (code) {
    case FtpError::ftpeLocalOpen:
    case FtpError::ftpeLocalWrite:
    case FtpError::ftpeLocalRead:
        return localFile_;
    case FtpError::ftpeNoRemoteFile:
        return remoteFile_;
    default:
        return "Error";
    }
}

void TLumoFtp::ReportError(FtpError code) {
    ReportError(code, ErrorText(code));
}

void TLumoFtp::ReportLocalError(FtpError code, const std::string& reason) {
    if (!reason.empty())
        localErrorReason_ = reason;
    else if (localFile_.empty())
        localErrorReason_ = "no local file name given";
    else
        localErrorReason_ = localFileHandle_.LastError().message();
    ReportError(code);
}

void TLumoFtp::ReportError(FtpError code, const std::string& text) {
    success_ = false;
    lastFtpError_ = code;
    OnFtpError(this, code, text);
}

void TLumoFtp::Fail(FtpError code, const std::string& text) {
    if (shutDown_)
        return;
    EndTransfer();
    Close();
    pendingEvent_ = PendingEvent::None; // the operation ends with the session, not in a later one
    replyWatch_->stop();
    ftpConnected_ = false;
    loggedIn_ = false;
    success_ = false;
    lastFtpError_ = code;
    OnFtpError(this, code, text);
    PostQuit();
}

bool TLumoFtp::CheckSocketError() {
    if (shutDown_)
        return false;
    // Once the server has said yes to QUIT, a cut is how the session ends (vsftpd ends TLS without
    // close_notify then); the close that follows reports it.
    if (LastError() == wsa::kNone || (quitAccepted_ && LastError() == wsa::kECONNRESET)) {
        lastFtpError_ = FtpError::ftpeNone;
        return false;
    }
    const SocketErrorMeaning meaning = MeaningOfSocketError(LastError());
    std::string text(meaning.text);
    // TLS knows better than the table what went wrong.
    const bool tlsError = meaning.error == FtpError::ftpeTls || meaning.error == FtpError::ftpeCertificate;
    if (tlsError && !TlsFailureText().empty())
        text += ": " + TlsFailureText();
    Fail(meaning.error, text);
    ShutDownConnection();
    return true;
}

void TLumoFtp::ShutDownConnection() {
    if (shutDown_)
        return;
    shutDown_ = true;
    EndTransfer();
    Close();
    pendingEvent_ = PendingEvent::None;
    PostQuit();
}

} // namespace lumo
