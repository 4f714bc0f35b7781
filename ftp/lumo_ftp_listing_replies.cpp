// The listing's replies: PWD, TYPE A and LIST (the data port's in lumo_ftp_replies.cpp).
#include "ftp/lumo_ftp.h"
#include "ftp/reply_text.h"

namespace lumo {

void TLumoFtp::PwdReply(char replyClass, const std::string& reply) {
    if (!PreparationAccepted(replyClass, '2'))
        return;
    initialDirectory_ = DirectoryFromPwdReply(reply);
    Command("TYPE A", stListType);
}

void TLumoFtp::ListTypeReply(char replyClass, const std::string&) {
    if (!PreparationAccepted(replyClass, '2'))
        return;
    // Wired before PORT goes out: some servers connect as soon as they read it.
    WireListing();
    transfer_.machineListing = UseMachineListings();
    listingMachineReadable_ = transfer_.machineListing;
    SendPort(stListPort);
}

void TLumoFtp::ListReply(char replyClass, const std::string& reply) {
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
}

bool TLumoFtp::UseMachineListings() const {
    return machineListings_ && features_.MachineListings() && !mlsdRefused_;
}

// A refused MLSD lists again with LIST, and so does every later listing of the session: the server's
// MLST in FEAT promised more than it keeps.
void TLumoFtp::MlsdReply(char replyClass, const std::string& reply) {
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
    if (transfer_.aborting) {
        success_ = false;
        SetState(stIdle);
        PostReady();
        return;
    }
    mlsdRefused_ = true;
    ReportInfo(FtpInfo::ftpiNote,
               "The server refused MLSD (" + reply + "); listings use LIST for the rest of the session");
    transfer_ = {};
    WireListing();
    listingMachineReadable_ = false;
    SendPort(stListPort);
}

} // namespace lumo
