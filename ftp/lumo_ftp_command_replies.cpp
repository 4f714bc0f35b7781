// The replies to the simple commands: RNFR and RNTO, RMD, MKD, DELE and CWD, a command the user typed, and
// QUIT.
#include "ftp/lumo_ftp.h"

namespace lumo {

void TLumoFtp::RnfrReply(char replyClass, const std::string&) {
    if (replyClass == '3')
        Command("RNTO " + renameTo_, stRnto);
    else
        CommandRefused();
}

// RNTO, RMD, MKD, DELE and CWD.
void TLumoFtp::DoneOrRefusedReply(char replyClass, const std::string&) {
    if (replyClass == '2') {
        SetState(stIdle);
        PostReady();
    } else {
        CommandRefused();
    }
}

// A command the user typed: a preliminary reply promises more; any other is the answer, refusals included.
void TLumoFtp::RawCommandReply(char replyClass, const std::string&) {
    if (replyClass != '1')
        SetState(stIdle);
}

void TLumoFtp::QuitReply(char replyClass, const std::string&) {
    if (replyClass == '2')
        quitAccepted_ = true;
    else
        Fail(FtpError::ftpeNone);
    SetState(stIdle);
}

} // namespace lumo
