// The download's replies: TYPE, SIZE, REST and RETR (the data port's in lumo_ftp_replies.cpp).
#include "ftp/lumo_ftp.h"
#include "ftp/reply_text.h"

namespace lumo {

void TLumoFtp::GetTypeReply(char replyClass, const std::string&) {
    if (!PreparationAccepted(replyClass, '2'))
        return;
    // In binary mode the size to expect comes first, as a preliminary reply need not name it; MLST tells
    // it with the time where the server offers it.
    if (transferMode_ == TTransferType::BinaryTransfer) {
        AskRemoteSize(stGetSize, stGetMlst);
        return;
    }
    if (keepTimes_ && UseMachineListings()) {
        Command("MLST " + remoteFile_, stGetMlst);
        return;
    }
    WireDownload();
    SendPort(stGetPort);
}

void TLumoFtp::ResumeGetTypeReply(char replyClass, const std::string&) {
    if (PreparationAccepted(replyClass, '2'))
        AskRemoteSize(stResumeGetSize, stResumeGetMlst);
}

void TLumoFtp::AskRemoteSize(FtpState sizeStep, FtpState mlstStep) {
    transfer_.mlstFacts = false;
    if (UseMachineListings())
        Command("MLST " + remoteFile_, mlstStep);
    else
        Command("SIZE " + remoteFile_, sizeStep);
}

void TLumoFtp::NoteMlstLine(const std::string& line) {
    if (line.starts_with(' ') &&
        ParseMachineListingLine(std::string_view(line).substr(1), transfer_.machineEntry))
        transfer_.mlstFacts = true;
}

// As SIZE's answer, with the time: no facts (no such file, or a refusal) leave both unknown.
void TLumoFtp::GetMlstReply(char replyClass, const std::string&) {
    if (replyClass == '2' && transfer_.mlstFacts) {
        transfer_.remoteSize = transfer_.machineEntry.size.value_or(-1);
        transfer_.remoteTime = transfer_.machineEntry.modify;
    }
    WireDownload();
    SendPort(stGetPort);
}

void TLumoFtp::ResumeGetMlstReply(char replyClass, const std::string&) {
    const bool known = replyClass == '2' && transfer_.mlstFacts;
    if (known)
        transfer_.remoteTime = transfer_.machineEntry.modify;
    ResumeDownloadFrom(known ? transfer_.machineEntry.size.value_or(-1) : -1);
}

// No size (SIZE unknown to the server, or no such file): the download goes ahead, held only to a size its
// preliminary reply may name.
void TLumoFtp::GetSizeReply(char, const std::string& reply) {
    transfer_.remoteSize = SizeFromSizeReply(reply).value_or(-1);
    WireDownload();
    SendPort(stGetPort);
}

// No size (SIZE unknown to the server, or no such file): the resume goes ahead as asked.
void TLumoFtp::ResumeGetSizeReply(char, const std::string& reply) {
    ResumeDownloadFrom(SizeFromSizeReply(reply).value_or(-1));
}

void TLumoFtp::GetRestReply(char replyClass, const std::string&) {
    if (PreparationAccepted(replyClass, '3'))
        Command("RETR " + remoteFile_, stRetr);
}

void TLumoFtp::RetrReply(char replyClass, const std::string& reply) {
    if (replyClass != '1' && AbortReplyAwaited(reply))
        return;
    if (replyClass == '1') {
        PreliminaryReply();
        if (const auto size = TransferSizeText(reply)) {
            transfer_.announcedSize = TransferSizeNumber(*size).value_or(-1);
            ReportInfo(FtpInfo::ftpiTransferSize, std::to_string(TransferSizeValue(*size)));
        }
        return;
    }
    if (!TransferEndReply(replyClass))
        return;
    ReplyHalfDone();
    // A handler of what the end reported may have started the next request meanwhile.
    if (state_ == stRetr)
        SetState(stIdle);
}

} // namespace lumo
