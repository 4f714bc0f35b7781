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

} // namespace lumo
