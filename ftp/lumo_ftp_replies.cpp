// The reply state machine: one line of dispatch per state, and what the families of states share. Each
// family's handlers are in a file of its own: lumo_ftp_login_replies.cpp, lumo_ftp_listing_replies.cpp,
// lumo_ftp_download_replies.cpp, lumo_ftp_upload_replies.cpp and lumo_ftp_command_replies.cpp (TLS and
// passive replies beside their own steps). Only a reply's first character (its class) is tested unless
// a handler says more.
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
    case TLumoFtp::stMlsd:
        return "stMlsd";
    case TLumoFtp::stGetMlst:
        return "stGetMlst";
    case TLumoFtp::stResumeGetMlst:
        return "stResumeGetMlst";
    case TLumoFtp::stResumePutMlst:
        return "stResumePutMlst";
    case TLumoFtp::stMdtm:
        return "stMdtm";
    case TLumoFtp::stMfmt:
        return "stMfmt";
    case TLumoFtp::stHashAlgorithm:
        return "stHashAlgorithm";
    case TLumoFtp::stChecksum:
        return "stChecksum";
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
    else if (state_ == stGetMlst || state_ == stResumeGetMlst || state_ == stResumePutMlst)
        NoteMlstLine(line);
    if (!replyFilter_.IsFinalLine(line))
        return;
    // A keep-alive's reply comes before that of any command sent after it, and answers nothing else.
    if (noopRepliesOwed_ > 0) {
        --noopRepliesOwed_;
        return;
    }
    DispatchReply(line);
}

// One line per state: each family of states (login, listing, download, upload, the simple commands) has
// its handlers in a file of its own.
void TLumoFtp::DispatchReply(const std::string& reply) {
    const char replyClass = reply[0];
    // clang-format off
    // One line per state, states that share a handler included.
    // NOLINTBEGIN(bugprone-branch-clone)
    switch (state_) {
    case stGreeting: return GreetingReply(replyClass, reply);
    case stAuthTls: return AuthTlsReply(replyClass, reply);
    case stTlsHandshake: return AwaitingNoReply(replyClass, reply);
    case stCertificate: return AwaitingNoReply(replyClass, reply);
    case stUser: return UserReply(replyClass, reply);
    case stPass: return PassReply(replyClass, reply);
    case stAcct: return AcctReply(replyClass, reply);
    case stPbsz: return PbszReply(replyClass, reply);
    case stProt: return ProtReply(replyClass, reply);
    case stSyst: return SystReply(replyClass, reply);
    case stFeat: return FeatReply(replyClass, reply);
    case stOptsUtf8: return OptsUtf8Reply(replyClass, reply);
    case stInitialCwd: return InitialCwdReply(replyClass, reply);
    case stPwd: return PwdReply(replyClass, reply);
    case stListType: return ListTypeReply(replyClass, reply);
    case stListPort: return PortReply(replyClass, reply);
    case stList: return ListReply(replyClass, reply);
    case stMlsd: return MlsdReply(replyClass, reply);
    case stGetType: return GetTypeReply(replyClass, reply);
    case stResumeGetType: return ResumeGetTypeReply(replyClass, reply);
    case stGetSize: return GetSizeReply(replyClass, reply);
    case stResumeGetSize: return ResumeGetSizeReply(replyClass, reply);
    case stGetMlst: return GetMlstReply(replyClass, reply);
    case stResumeGetMlst: return ResumeGetMlstReply(replyClass, reply);
    case stGetPort: return PortReply(replyClass, reply);
    case stResumeGetPort: return PortReply(replyClass, reply);
    case stGetRest: return GetRestReply(replyClass, reply);
    case stRetr: return RetrReply(replyClass, reply);
    case stPutType: return PutTypeReply(replyClass, reply);
    case stResumePutType: return ResumePutTypeReply(replyClass, reply);
    case stResumePutSize: return ResumePutSizeReply(replyClass, reply);
    case stResumePutMlst: return ResumePutMlstReply(replyClass, reply);
    case stPutPort: return PortReply(replyClass, reply);
    case stResumePutPort: return PortReply(replyClass, reply);
    case stPutRest: return PutRestReply(replyClass, reply);
    case stStor: return StorReply(replyClass, reply);
    case stMdtm: return MdtmReply(replyClass, reply);
    case stMfmt: return MfmtReply(replyClass, reply);
    case stHashAlgorithm: return HashAlgorithmReply(replyClass, reply);
    case stChecksum: return ChecksumReply(replyClass, reply);
    case stPassive: return PassiveReply(replyClass, reply);
    case stDataConnect: return DataConnectReply(replyClass, reply);
    case stRnfr: return RnfrReply(replyClass, reply);
    case stRnto: return DoneOrRefusedReply(replyClass, reply);
    case stSimple: return DoneOrRefusedReply(replyClass, reply);
    case stRawCommand: return RawCommandReply(replyClass, reply);
    case stQuit: return QuitReply(replyClass, reply);
    case stIdle: return;
    }
    // NOLINTEND(bugprone-branch-clone)
    // clang-format on
}

// Nothing reaches the reader before TLS is established: the handshake's end moves the state on.
void TLumoFtp::AwaitingNoReply(char, const std::string&) {}

// The data port is set (PORT or EPRT accepted): the command it leads to.
void TLumoFtp::PortReply(char replyClass, const std::string&) {
    if (PreparationAccepted(replyClass, '2'))
        DataPortReady();
}

// Nothing was asked: whatever the server says now, it has given up on the session.
void TLumoFtp::DataConnectReply(char, const std::string&) {
    Fail(FtpError::ftpeUnexpectedReply);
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

// The final reply to RETR or STOR: true when it ends the transfer. While aborting, whatever the last reply
// says ends it (426 included); without an abort a 426 is the server's last word on a broken one, and any
// other refusal ends the request as refused.
bool TLumoFtp::TransferEndReply(char replyClass) {
    if (replyClass == '2' || transfer_.aborting)
        return true;
    TransferRefused();
    return false;
}

void TLumoFtp::CommandRefused() {
    ReportInfo(FtpInfo::ftpiCommandFailed, refusalNote_);
    success_ = false;
    SetState(stIdle);
    PostReady();
}

void TLumoFtp::DataPortReady() {
    switch (state_) {
    case stListPort:
        if (transfer_.machineListing)
            Command("MLSD", stMlsd);
        else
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
