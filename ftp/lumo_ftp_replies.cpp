// The reply state machine: one case per state, one row per reply class.
// Only a reply's first character (its class) is tested unless a row says more.
#include "ftp/lumo_ftp.h"
#include "ftp/reply_text.h"

#include <QLoggingCategory>

namespace lumo {
namespace {

// Off unless asked for: QT_LOGGING_RULES="lumo.ftp.state.debug=true".
Q_LOGGING_CATEGORY(lcFtpState, "lumo.ftp.state", QtInfoMsg)

const char* StateName(TLumoFtp::FtpState state) {
    switch (state) {
    case TLumoFtp::stGreeting:
        return "stGreeting";
    case TLumoFtp::stUser:
        return "stUser";
    case TLumoFtp::stPass:
        return "stPass";
    case TLumoFtp::stAcct:
        return "stAcct";
    case TLumoFtp::stSyst:
        return "stSyst";
    case TLumoFtp::stInitialCwd:
        return "stInitialCwd";
    case TLumoFtp::stFeat:
        return "stFeat";
    case TLumoFtp::stOptsUtf8:
        return "stOptsUtf8";
    case TLumoFtp::stAuthTls:
        return "stAuthTls";
    case TLumoFtp::stTlsHandshake:
        return "stTlsHandshake";
    case TLumoFtp::stCertificate:
        return "stCertificate";
    case TLumoFtp::stPbsz:
        return "stPbsz";
    case TLumoFtp::stProt:
        return "stProt";
    case TLumoFtp::stPwd:
        return "stPwd";
    case TLumoFtp::stListType:
        return "stListType";
    case TLumoFtp::stListPort:
        return "stListPort";
    case TLumoFtp::stList:
        return "stList";
    case TLumoFtp::stGetType:
        return "stGetType";
    case TLumoFtp::stGetPort:
        return "stGetPort";
    case TLumoFtp::stRetr:
        return "stRetr";
    case TLumoFtp::stResumeGetType:
        return "stResumeGetType";
    case TLumoFtp::stResumeGetPort:
        return "stResumeGetPort";
    case TLumoFtp::stGetRest:
        return "stGetRest";
    case TLumoFtp::stResumeGetSize:
        return "stResumeGetSize";
    case TLumoFtp::stGetSize:
        return "stGetSize";
    case TLumoFtp::stPutType:
        return "stPutType";
    case TLumoFtp::stPutPort:
        return "stPutPort";
    case TLumoFtp::stStor:
        return "stStor";
    case TLumoFtp::stResumePutType:
        return "stResumePutType";
    case TLumoFtp::stResumePutPort:
        return "stResumePutPort";
    case TLumoFtp::stPutRest:
        return "stPutRest";
    case TLumoFtp::stResumePutSize:
        return "stResumePutSize";
    case TLumoFtp::stPassive:
        return "stPassive";
    case TLumoFtp::stDataConnect:
        return "stDataConnect";
    case TLumoFtp::stRnfr:
        return "stRnfr";
    case TLumoFtp::stRnto:
        return "stRnto";
    case TLumoFtp::stSimple:
        return "stSimple";
    case TLumoFtp::stRawCommand:
        return "stRawCommand";
    case TLumoFtp::stQuit:
        return "stQuit";
    case TLumoFtp::stIdle:
        return "stIdle";
    }
    return "?";
}

} // namespace

void TLumoFtp::SetState(FtpState next) {
    if (next == state_)
        return;
    qCDebug(lcFtpState, "%s -> %s", StateName(state_), StateName(next));
    state_ = next;
}

void TLumoFtp::HandleReply(const std::string& line) {
    if (state_ == stFeat)
        NoteFeatureLine(line);
    if (!replyFilter_.IsFinalLine(line))
        return;
    // A keep-alive's reply comes before that of any command sent after it, and answers nothing else.
    if (noopRepliesOwed_ > 0) {
        --noopRepliesOwed_;
        return;
    }
    DispatchReply(line);
}

void TLumoFtp::DispatchReply(const std::string& reply) {
    const char replyClass = reply[0];
    switch (state_) {
    case stGreeting:
        if (replyClass != '2') {
            Fail(FtpError::ftpeServerDown);
            return;
        }
        // Implicit TLS has its handshake behind it already.
        if (security_ != FtpSecurity::None && !TlsEstablished())
            Command("AUTH TLS", stAuthTls);
        else
            SendUser();
        return;

    case stAuthTls:
        AuthTlsReply(replyClass, reply);
        return;

    case stTlsHandshake:
    case stCertificate:
        // Nothing reaches the reader before TLS is established: the handshake's end moves the state on.
        return;

    case stUser:
        if (replyClass == '2') {
            LoginAccepted();
        } else if (replyClass == '3') {
            AskIfEmpty(TFtpInfoNeeded::ftpnPassword, userPassword_);
            Command("PASS " + userPassword_, stPass);
        } else {
            RefuseLogin();
        }
        return;

    case stPass:
        if (replyClass == '2') {
            LoginAccepted();
        } else if (replyClass == '3') {
            AskIfEmpty(TFtpInfoNeeded::ftpnAccount, userAccount_);
            Command("ACCT " + userAccount_, stAcct);
        } else {
            RefuseLogin();
        }
        return;

    case stAcct:
        if (replyClass == '2')
            LoginAccepted();
        else
            RefuseLogin();
        return;

    case stPbsz:
        PbszReply(replyClass, reply);
        return;

    case stProt:
        ProtReply(replyClass, reply);
        return;

    case stSyst:
        pendingEvent_ = PendingEvent::LoggedIn;
        serverType_ = ServerTypeFromSystReply(reply);
        featUtf8_ = false;
        Command("FEAT", stFeat);
        return;

    case stFeat:
        // A server that knows no FEAT has nothing to switch on; the login goes on either way.
        if (replyClass == '2' && featUtf8_)
            Command("OPTS UTF8 ON", stOptsUtf8);
        else
            LoginAfterFeatures();
        return;

    case stOptsUtf8:
        // Names go out as the server listed them, whatever it answered.
        LoginAfterFeatures();
        return;

    case stInitialCwd:
        if (replyClass != '2')
            ReportInfo(FtpInfo::ftpiCommandFailed, refusalNote_);
        FinishLogin();
        return;

    case stPwd:
        if (!PreparationAccepted(replyClass, '2'))
            return;
        initialDirectory_ = DirectoryFromPwdReply(reply);
        Command("TYPE A", stListType);
        return;

    case stListType:
        if (!PreparationAccepted(replyClass, '2'))
            return;
        // Wired before PORT goes out: some servers connect as soon as they read it.
        WireListing();
        SendPort(stListPort);
        return;

    case stListPort:
    case stGetPort:
    case stResumeGetPort:
    case stPutPort:
    case stResumePutPort:
        if (!PreparationAccepted(replyClass, '2'))
            return;
        DataPortReady();
        return;

    case stPassive:
        PassiveReply(replyClass, reply);
        return;

    case stDataConnect:
        // Nothing was asked: whatever the server says now, it has given up on the session.
        Fail(FtpError::ftpeUnexpectedReply);
        return;

    case stList:
        if (replyClass == '1') {
            PreliminaryReply();
            return;
        }
        if (AbortReplyAwaited(reply))
            return;
        if (replyClass == '2') {
            ReplyHalfDone();
            return;
        }
        CloseDataSockets();
        Fail(FtpError::ftpeUnexpectedReply);
        return;

    case stGetType:
    case stResumeGetType:
        if (!PreparationAccepted(replyClass, '2'))
            return;
        if (state_ == stResumeGetType) {
            Command("SIZE " + remoteFile_, stResumeGetSize);
            return;
        }
        // In binary mode the size to expect comes first, as a preliminary reply need not name it.
        if (transferMode_ == TTransferType::BinaryTransfer) {
            Command("SIZE " + remoteFile_, stGetSize);
            return;
        }
        WireDownload();
        SendPort(stGetPort);
        return;

    case stGetSize:
        // No size (SIZE unknown to the server, or no such file): the download goes ahead, held only to a
        // size its preliminary reply may name.
        transfer_.remoteSize = SizeFromSizeReply(reply).value_or(-1);
        WireDownload();
        SendPort(stGetPort);
        return;

    case stResumeGetSize:
        // No size (SIZE unknown to the server, or no such file): the resume goes ahead as asked.
        ResumeDownloadFrom(SizeFromSizeReply(reply).value_or(-1));
        return;

    case stGetRest:
        if (!PreparationAccepted(replyClass, '3'))
            return;
        Command("RETR " + remoteFile_, stRetr);
        return;

    case stRetr:
    case stStor:
        if (replyClass != '1' && AbortReplyAwaited(reply))
            return;
        if (replyClass == '1') {
            PreliminaryReply();
            if (state_ == stStor) {
                UploadMayStart();
                return;
            }
            if (const auto size = TransferSizeText(reply)) {
                transfer_.announcedSize = TransferSizeNumber(*size).value_or(-1);
                ReportInfo(FtpInfo::ftpiTransferSize, std::to_string(TransferSizeValue(*size)));
            }
            return;
        }
        // While aborting, whatever the last reply says ends the transfer (426
        // included); without an abort a 426 is the server's last word on a broken one.
        if (replyClass == '2' || transfer_.aborting) {
            ReplyHalfDone();
            if (state_ == stRetr)
                SetState(stIdle);
            return;
        }
        TransferRefused();
        return;

    case stPutType:
    case stResumePutType:
        if (!PreparationAccepted(replyClass, '2'))
            return;
        if (state_ == stResumePutType) {
            Command("SIZE " + remoteFile_, stResumePutSize);
            return;
        }
        WireUpload();
        SendPort(stPutPort);
        return;

    case stResumePutSize:
        ResumeUploadFrom(SizeFromSizeReply(reply).value_or(-1));
        return;

    case stPutRest:
        if (!PreparationAccepted(replyClass, '3'))
            return;
        Command("STOR " + remoteFile_, stStor);
        return;

    case stRnfr:
        if (replyClass == '3')
            Command("RNTO " + renameTo_, stRnto);
        else
            CommandRefused();
        return;

    case stRnto:
    case stSimple:
        if (replyClass == '2') {
            SetState(stIdle);
            PostReady();
        } else {
            CommandRefused();
        }
        return;

    case stRawCommand:
        // A preliminary reply promises more; any other is the answer, refusals included.
        if (replyClass != '1')
            SetState(stIdle);
        return;

    case stQuit:
        if (replyClass == '2')
            quitAccepted_ = true;
        else
            Fail(FtpError::ftpeNone);
        SetState(stIdle);
        return;

    case stIdle:
        return;
    }
}

// A step that prepares a listing or a transfer must be answered with the
// expected class; anything else ends the session.
bool TLumoFtp::PreparationAccepted(char replyClass, char expected) {
    if (replyClass == expected)
        return true;
    Fail(FtpError::ftpeUnexpectedReply);
    return false;
}

// After ABOR the server answers twice (the transfer's reply, then ABOR's, as
// 426 then 226 or 226 then 225): only the last may end the transfer. A 225 is
// ABOR's own answer, after which nothing more comes: a server that closed a
// data connection on which no transfer was under way sends it alone.
bool TLumoFtp::AbortReplyAwaited(const std::string& reply) {
    if (!transfer_.aborting || transfer_.abortRepliesOwed <= 1)
        return false;
    if (reply.starts_with("225")) {
        transfer_.abortRepliesOwed = 1;
        return false;
    }
    --transfer_.abortRepliesOwed;
    return true;
}

void TLumoFtp::RefuseLogin() {
    if (*refusalNote_)
        ReportInfo(FtpInfo::ftpiCommandFailed, refusalNote_);
    ReportError(FtpError::ftpeAccessDenied);
    Command("QUIT", stQuit);
}

void TLumoFtp::CommandRefused() {
    ReportInfo(FtpInfo::ftpiCommandFailed, refusalNote_);
    success_ = false;
    SetState(stIdle);
    PostReady();
}

void TLumoFtp::NoteFeatureLine(const std::string& line) {
    if (FeatureLineNames(line, "UTF8"))
        featUtf8_ = true;
}

void TLumoFtp::SendUser() {
    AskIfEmpty(TFtpInfoNeeded::ftpnUserName, userName_);
    Command("USER " + userName_, stUser);
}

void TLumoFtp::LoginAccepted() {
    if (TlsEstablished())
        Command("PBSZ 0", stPbsz);
    else
        Command("SYST", stSyst);
}

void TLumoFtp::LoginAfterFeatures() {
    if (!initialDirectory_.empty())
        Command("CWD " + initialDirectory_, stInitialCwd);
    else
        FinishLogin();
}

void TLumoFtp::FinishLogin() {
    loggedIn_ = true;
    ReportInfo(FtpInfo::ftpiLoggedIn, "Logged in");
    SetState(stIdle);
    PostReady();
}

void TLumoFtp::DataPortReady() {
    switch (state_) {
    case stListPort:
        Command("LIST", stList);
        return;
    case stGetPort:
        Command("RETR " + remoteFile_, stRetr);
        return;
    case stResumeGetPort:
        Command("REST " + std::to_string(transfer_.resumeOffset), stGetRest);
        return;
    case stPutPort:
        Command("STOR " + remoteFile_, stStor);
        return;
    case stResumePutPort:
        Command("REST " + std::to_string(transfer_.uploadOffset), stPutRest);
        return;
    default:
        return;
    }
}

} // namespace lumo
