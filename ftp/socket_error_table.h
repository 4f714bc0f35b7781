// What a socket error on the control connection means to the user.
#pragma once

#include "ftp/ftp_types.h"
#include "net/winsock_errors.h"

namespace lumo {

struct SocketErrorMeaning {
    FtpError error;
    const char* text;
};

SocketErrorMeaning MeaningOfSocketError(SocketError code);

} // namespace lumo
