// Explicit TLS (RFC 4217). After the greeting, AUTH TLS; once the server
// agrees, the control connection's handshake, checking the certificate for the
// name the caller gave. Implicit TLS makes that handshake as soon as the
// connection is made, and the greeting comes over it, with no AUTH TLS. A
// certificate that does not verify is refused unless its fingerprint is the
// one the caller trusts, or the caller says to trust it when asked
// (OnFtpCertificate). The login follows over TLS, then PBSZ 0 and PROT P.
// Every data connection then starts TLS once it is made and the server has
// answered the transfer's command with 1xx (a handshake before that reads as
// stray data to some servers), offering the control connection's session:
// servers such as vsftpd refuse a data connection that does not resume it.
// A data connection is trusted only when it resumed that session or shows the
// control connection's own certificate; one that merely verifies could be
// anyone's who holds a certificate for the name. Nothing moves on it in clear,
// or before that check. CCC is never sent. Where TLS is only offered and the
// server refuses it, the session goes on in clear and OnFtpInClear says so.
#include "ftp/lumo_ftp.h"
#include "ftp/socket_error_table.h"

namespace lumo {
namespace {

// Where TLS is not merely offered, a server that will not protect the session ends it.
bool TlsMandatory(FtpSecurity security) {
    return security == FtpSecurity::TlsRequired || security == FtpSecurity::ImplicitTls;
}

} // namespace

TlsClientSettings TLumoFtp::TlsSettings() const {
    return {FtpServer(), caFile_, trustedFingerprint_};
}

void TLumoFtp::AuthTlsReply(char replyClass, const std::string& reply) {
    if (replyClass == '2') {
        StartControlTls();
        return;
    }
    if (security_ == FtpSecurity::TlsRequired) {
        // Before USER: neither the user name nor the password has left in clear.
        Fail(FtpError::ftpeTls, "the server does not offer TLS; it answered AUTH TLS with: " + reply);
        return;
    }
    const std::string note = "The server does not offer TLS (it answered AUTH TLS with: " + reply +
                             "); the session goes on unencrypted, the password included, and so do all "
                             "listings and files";
    ReportInfo(FtpInfo::ftpiNote, note);
    OnFtpInClear(this, InClear::Everything, note);
    if (state_ != stAuthTls || !HasSocket())
        return; // the handler ended the session
    SendUser();
}

void TLumoFtp::StartControlTls() {
    // Whatever came in clear after the server's yes would be taken as its words over TLS: a man in the
    // middle's injection, or a broken server.
    if (!replyReader_.Pending().empty()) {
        Fail(FtpError::ftpeTls, "the server sent more in clear after agreeing to TLS");
        return;
    }
    OnTlsHandshake = SocketNotifyEvent::Member<&TLumoFtp::OnControlTlsHandshake>(this);
    StartTls(TlsSettings());
    if (LastError() != wsa::kNone) {
        const SocketErrorMeaning meaning = MeaningOfSocketError(LastError());
        Fail(meaning.error, TlsFailureText().empty() ? std::string(meaning.text) : TlsFailureText());
        return;
    }
    SetState(stTlsHandshake);
}

void TLumoFtp::OnControlTlsHandshake(TLumoSocket*) {
    if (state_ != stTlsHandshake)
        return;
    const SocketError error = LastError();
    if (error == wsa::kNone) {
        const bool verified = PeerCertificate().verified;
        // A server that moved from a certificate trusted by hand to one an authority vouches for.
        if (verified && !trustedFingerprint_.empty() &&
            !SameFingerprint(PeerCertificate().sha256Fingerprint, trustedFingerprint_)) {
            ReportInfo(FtpInfo::ftpiNote,
                       ChangedVerifiedCertificateText(PeerCertificate(), trustedFingerprint_));
            OnFtpCertificateChanged(this, {PeerCertificate(), FtpServer(), FtpPort(), trustedFingerprint_});
            if (state_ != stTlsHandshake || !HasSocket())
                return; // the handler ended the session
        }
        ControlTlsReady(verified ? CertificateTrust::Verified : CertificateTrust::ByFingerprint);
        return;
    }
    if (error == tls::kCertificateRejected) {
        AskAboutCertificate();
        return;
    }
    // A cut, an alert, a peer that speaks no TLS: the socket closes once this returns.
    Fail(FtpError::ftpeTls, "the TLS handshake failed: " + TlsFailureText());
}

void TLumoFtp::AskAboutCertificate() {
    CertificateQuestion question;
    question.certificate = PeerCertificate();
    question.host = FtpServer();
    question.port = FtpPort();
    // The socket trusts the fingerprint it was given, so one that is set belongs to another certificate.
    question.trustedFingerprint = trustedFingerprint_;
    SetState(stCertificate);
    OnFtpCertificate(this, question);
    // The handler may have answered already, or ended the session.
    if (state_ != stCertificate || !HasSocket())
        return;
    AnswerCertificate(question.answer);
}

void TLumoFtp::AnswerCertificate(CertificateAnswer answer) {
    if (state_ != stCertificate || !HasSocket())
        return;
    switch (answer) {
    case CertificateAnswer::Later:
        return;
    case CertificateAnswer::TrustOnce:
        AcceptPeerCertificate();
        // The time the caller took to answer is not the server's silence.
        NoteActivity();
        ControlTlsReady(CertificateTrust::ByAnswer);
        return;
    case CertificateAnswer::Refuse:
        break;
    }
    Fail(FtpError::ftpeCertificate, RefusedCertificateText(PeerCertificate(), trustedFingerprint_));
}

void TLumoFtp::ControlTlsReady(CertificateTrust trust) {
    ReportInfo(FtpInfo::ftpiNote, TrustedCertificateNote(PeerCertificate(), trust));
    // Implicit TLS: the server greets once the handshake is done.
    if (security_ == FtpSecurity::ImplicitTls)
        SetState(stGreeting);
    else
        SendUser();
}

// PROT P is to follow an accepted PBSZ (RFC 4217). Where TLS is only offered, PROT P is asked all the same:
// a server that needs no buffer size may not know PBSZ.
void TLumoFtp::PbszReply(char replyClass, const std::string& reply) {
    if (replyClass != '2' && TlsMandatory(security_)) {
        Fail(FtpError::ftpeTls,
             "the server does not set up protected data connections; it answered PBSZ 0 with: " + reply);
        return;
    }
    Command("PROT P", stProt);
}

void TLumoFtp::ProtReply(char replyClass, const std::string& reply) {
    if (replyClass == '2') {
        dataProtected_ = true;
    } else if (TlsMandatory(security_)) {
        Fail(FtpError::ftpeTls,
             "the server does not encrypt data connections; it answered PROT P with: " + reply);
        return;
    } else {
        const std::string note =
            "The server does not encrypt data connections (it answered PROT P with: " + reply +
            "); listings and files go unencrypted";
        ReportInfo(FtpInfo::ftpiNote, note);
        OnFtpInClear(this, InClear::DataConnections, note);
        if (state_ != stProt || !HasSocket())
            return; // the handler ended the session
    }
    Command("SYST", stSyst);
}

void TLumoFtp::HoldDataUntilTls() {
    if (!dataProtected_)
        return;
    transfer_.dataAwaitsTls = true;
    transfer_.heldRead = dataSocket_->OnRead;
    transfer_.heldClose = dataSocket_->OnClose;
    dataSocket_->OnRead = SocketNotifyEvent::Member<&TLumoFtp::OnHeldDataRead>(this);
    dataSocket_->OnClose = SocketNotifyEvent::Member<&TLumoFtp::OnHeldDataClose>(this);
    if (transfer_.preliminaryReply)
        StartDataTls();
}

void TLumoFtp::PreliminaryReply() {
    transfer_.preliminaryReply = true;
    if (transfer_.dataAwaitsTls && !transfer_.dataTlsStarted)
        StartDataTls();
}

void TLumoFtp::StartDataTls() {
    transfer_.dataTlsStarted = true;
    dataSocket_->OnTlsHandshake = SocketNotifyEvent::Member<&TLumoFtp::OnDataTlsHandshake>(this);
    dataSocket_->OnTimeOut = SocketNotifyEvent::Member<&TLumoFtp::OnDataTlsTimeOut>(this);
    // The handshake runs under the data socket's connect time-out.
    dataSocket_->SetTimeOutConnect(TimeOutConnect() > 0 ? TimeOutConnect() : timeOutReply_);
    dataSocket_->StartTls(TlsSettings(), this);
    if (dataSocket_->LastError() != wsa::kNone)
        Fail(FtpError::ftpeTransfer, "TLS on the data connection could not start: " + DataFailureText());
}

// Bytes in clear on a protected data channel are nobody's data; TLS reads them as its handshake.
void TLumoFtp::OnHeldDataRead(TLumoSocket*) {}

void TLumoFtp::OnHeldDataClose(TLumoSocket*) {
    if (transfer_.aborting) {
        AbandonDataConnection();
        return;
    }
    Fail(FtpError::ftpeTransfer, "the data connection ended before its TLS was established");
}

void TLumoFtp::OnDataTlsHandshake(TLumoSocket*) {
    if (!transfer_.dataAwaitsTls)
        return;
    transfer_.dataAwaitsTls = false;
    const SocketError error = dataSocket_->LastError();
    if (error == wsa::kNone) {
        NoteActivity();
        dataSocket_->OnRead = transfer_.heldRead;
        dataSocket_->OnClose = transfer_.heldClose;
        if (pendingEvent_ == PendingEvent::FileStored)
            UploadConnectionReady();
        return;
    }
    if (transfer_.aborting) {
        AbandonDataConnection();
        return;
    }
    // Only the control connection's certificate, or its session resumed, is trusted here: one that is not
    // is someone else's, whether or not it verifies.
    if (error == tls::kCertificateRejected) {
        Fail(FtpError::ftpeCertificate,
             ForeignDataCertificateText(dataSocket_->PeerCertificate(), PeerCertificate()));
        return;
    }
    Fail(FtpError::ftpeTransfer, "the TLS handshake on the data connection failed: " + DataFailureText());
}

void TLumoFtp::OnDataTlsTimeOut(TLumoSocket*) {
    if (!transfer_.dataAwaitsTls)
        return;
    transfer_.dataAwaitsTls = false;
    const std::int32_t seconds = dataSocket_->TimeOutConnect();
    Fail(FtpError::ftpeTransfer, "the TLS handshake on the data connection did not finish within " +
                                     std::to_string(seconds) + (seconds == 1 ? " second" : " seconds"));
}

void TLumoFtp::AbandonDataConnection() {
    if (transfer_.dataDone)
        return;
    transfer_.dataAwaitsTls = false;
    CloseDataSockets();
    UpdateTransferTime();
    ReportInfo(FtpInfo::ftpiTransferDone, "Transfer done");
    transfer_.receivingListing = false;
    DataHalfDone();
}

std::string TLumoFtp::DataFailureText() const {
    if (!dataSocket_->TlsFailureText().empty())
        return dataSocket_->TlsFailureText();
    return std::string(MeaningOfSocketError(dataSocket_->LastError()).text);
}

} // namespace lumo
