// The upload's replies: TYPE, SIZE, REST and STOR (the data port's in lumo_ftp_replies.cpp).
#include "ftp/lumo_ftp.h"
#include "ftp/reply_text.h"

namespace lumo {

void TLumoFtp::PutTypeReply(char replyClass, const std::string&) {
    if (!PreparationAccepted(replyClass, '2'))
        return;
    WireUpload();
    SendPort(stPutPort);
}

void TLumoFtp::ResumePutTypeReply(char replyClass, const std::string&) {
    if (PreparationAccepted(replyClass, '2'))
        AskRemoteSize(stResumePutSize, stResumePutMlst);
}

void TLumoFtp::ResumePutMlstReply(char replyClass, const std::string&) {
    // A 2xx reply isn't enough by itself: without stored facts, or with facts that lack a size, -1
    // is passed on, as ResumePutSizeReply does when its reply yields no size.
    const bool known = replyClass == '2' && transfer_.mlstFacts;
    ResumeUploadFrom(known ? transfer_.machineEntry.size.value_or(-1) : -1);
}

void TLumoFtp::ResumePutSizeReply(char, const std::string& reply) {
    ResumeUploadFrom(SizeFromSizeReply(reply).value_or(-1));
}

void TLumoFtp::PutRestReply(char replyClass, const std::string&) {
    if (PreparationAccepted(replyClass, '3'))
        Command("STOR " + remoteFile_, stStor);
}

void TLumoFtp::StorReply(char replyClass, const std::string& reply) {
    // Replies other than 1xx are offered to AbortReplyAwaited first, so one it claims isn't also
    // taken as the transfer's end. A 1xx reply skips this and returns before ReplyHalfDone, since
    // the final reply is still to come.
    if (replyClass != '1' && AbortReplyAwaited(reply))
        return;
    if (replyClass == '1') {
        PreliminaryReply();
        UploadMayStart();
        return;
    }
    if (TransferEndReply(replyClass))
        ReplyHalfDone();
}

} // namespace lumo
