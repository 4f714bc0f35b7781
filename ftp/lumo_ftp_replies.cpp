// The reply state machine: one case per state, one row per reply class.
// Only a reply's first character (its class) is tested unless a row says more.
#include "ftp/lumo_ftp.h"
#include "ftp/reply_text.h"

namespace lumo {

void TLumoFtp::HandleReply(const std::string& line) {
    if (replyFilter_.IsFinalLine(line))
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
        AskIfEmpty(TFtpInfoNeeded::ftpnUserName, userName_);
        Command("USER " + userName_, stUser);
        return;

    case stUser:
        if (replyClass == '2') {
            Command("SYST", stSyst);
        } else if (replyClass == '3') {
            AskIfEmpty(TFtpInfoNeeded::ftpnPassword, userPassword_);
            Command("PASS " + userPassword_, stPass);
        } else {
            RefuseLogin();
        }
        return;

    case stPass:
        if (replyClass == '2') {
            Command("SYST", stSyst);
        } else if (replyClass == '3') {
            AskIfEmpty(TFtpInfoNeeded::ftpnAccount, userAccount_);
            Command("ACCT " + userAccount_, stAcct);
        } else {
            RefuseLogin();
        }
        return;

    case stAcct:
        if (replyClass == '2')
            Command("SYST", stSyst);
        else
            RefuseLogin();
        return;

    case stSyst:
        pendingEvent_ = PendingEvent::LoggedIn;
        serverType_ = ServerTypeFromSystReply(reply);
        if (!initialDirectory_.empty())
            Command("CWD " + initialDirectory_, stInitialCwd);
        else
            FinishLogin();
        return;

    case stInitialCwd:
        if (replyClass != '2')
            ReportInfo(FtpInfo::ftpiCommandFailed, refusalNote_);
        FinishLogin();
        return;

    case stPwd:
        if (replyClass != '2') {
            Fail(FtpError::ftpeUnexpectedReply);
            return;
        }
        initialDirectory_ = DirectoryFromPwdReply(reply);
        Command("TYPE A", stListType);
        return;

    case stListType:
        dataDone_ = false;
        replyDone_ = false;
        if (replyClass != '2') {
            Fail(FtpError::ftpeUnexpectedReply);
            return;
        }
        // Wired before PORT goes out: some servers connect as soon as they read it.
        WireListing();
        SendPort(stListPort);
        return;

    case stListPort:
        if (replyClass != '2') {
            Fail(FtpError::ftpeUnexpectedReply);
            return;
        }
        Command("LIST", stList);
        return;

    case stList:
        if (replyClass == '1' || AbortReplyAwaited())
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
        if (replyClass != '2') {
            Fail(FtpError::ftpeUnexpectedReply);
            return;
        }
        WireDownload();
        SendPort(state_ == stGetType ? stGetPort : stResumeGetPort);
        return;

    case stGetPort:
        if (replyClass != '2') {
            Fail(FtpError::ftpeUnexpectedReply);
            return;
        }
        Command("RETR " + remoteFile_, stRetr);
        return;

    case stResumeGetPort:
        if (replyClass != '2') {
            Fail(FtpError::ftpeUnexpectedReply);
            return;
        }
        Command("REST " + std::to_string(resumeOffset_), stGetRest);
        return;

    case stGetRest:
        if (replyClass != '3') {
            Fail(FtpError::ftpeUnexpectedReply);
            return;
        }
        Command("RETR " + remoteFile_, stRetr);
        return;

    case stRetr:
    case stStor:
        if (replyClass != '1' && AbortReplyAwaited())
            return;
        if (replyClass == '1') {
            if (state_ == stStor) {
                UploadMayStart();
                return;
            }
            if (const auto size = TransferSizeText(reply))
                ReportInfo(FtpInfo::ftpiTransferSize, std::to_string(TransferSizeValue(*size)));
            StartLocalFile();
            return;
        }
        // While aborting, whatever the last reply says ends the transfer (426
        // included); without an abort a 426 is the server's last word on a broken one.
        if (replyClass == '2' || aborting_) {
            if (state_ == stRetr && replyClass == '2') {
                StartLocalFile(); // a download of nothing still replaces the local file
                if (dataDone_)
                    CloseLocalFile();
            }
            ReplyHalfDone();
            if (state_ == stRetr)
                state_ = stIdle;
            return;
        }
        TransferRefused();
        return;

    case stPutType:
    case stResumePutType:
        dataDone_ = false;
        replyDone_ = false;
        if (replyClass != '2') {
            Fail(FtpError::ftpeUnexpectedReply);
            return;
        }
        if (state_ == stResumePutType) {
            Command("SIZE " + remoteFile_, stResumePutSize);
            return;
        }
        WireUpload();
        SendPort(stPutPort);
        return;

    case stResumePutSize:
        // No size (no such file, or SIZE unknown to the server): the upload starts over.
        uploadOffset_ = SizeFromSizeReply(reply).value_or(0);
        WireUpload();
        SendPort(stResumePutPort);
        return;

    case stPutPort:
        if (replyClass != '2') {
            Fail(FtpError::ftpeUnexpectedReply);
            return;
        }
        Command("STOR " + remoteFile_, stStor);
        return;

    case stResumePutPort:
        if (replyClass != '2') {
            Fail(FtpError::ftpeUnexpectedReply);
            return;
        }
        Command("REST " + std::to_string(uploadOffset_), stPutRest);
        return;

    case stPutRest:
        if (replyClass != '3') {
            Fail(FtpError::ftpeUnexpectedReply);
            return;
        }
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
            state_ = stIdle;
            PostReady();
        } else {
            CommandRefused();
        }
        return;

    case stQuit:
        if (replyClass != '2')
            Fail(FtpError::ftpeNone);
        state_ = stIdle;
        return;

    case stIdle:
        return;
    }
}

// After ABOR the server answers twice (the transfer's reply, then ABOR's, as
// 426 then 226 or 226 then 225): only the last may end the transfer.
bool TLumoFtp::AbortReplyAwaited() {
    if (!aborting_ || abortRepliesOwed_ <= 1)
        return false;
    --abortRepliesOwed_;
    return true;
}

void TLumoFtp::RefuseLogin() {
    if (*refusalNote_)
        ReportInfo(FtpInfo::ftpiCommandFailed, refusalNote_);
    ReportError(FtpError::ftpeAccessDenied);
    SendLine("QUIT");
    state_ = stQuit;
}

void TLumoFtp::CommandRefused() {
    ReportInfo(FtpInfo::ftpiCommandFailed, refusalNote_);
    success_ = false;
    state_ = stIdle;
    PostReady();
}

void TLumoFtp::FinishLogin() {
    ReportInfo(FtpInfo::ftpiLoggedIn, "Logged in");
    state_ = stIdle;
    PostReady();
}

} // namespace lumo
