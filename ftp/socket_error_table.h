// What a socket error on the control connection means to the user. The TLS errors (tls::) have words of
// their own beside these, the socket's TlsFailureText, which the engine adds to the text.
#pragma once

#include "ftp/ftp_types.h"
#include "net/winsock_errors.h"

#include <string_view>

namespace lumo {

struct SocketErrorMeaning {
    FtpError error;
    std::string_view text; // the error's words (ftp_error_text.h)
};

SocketErrorMeaning MeaningOfSocketError(SocketError code);

} // namespace lumo
