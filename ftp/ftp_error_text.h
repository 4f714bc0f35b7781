// The engine's errors in words, for callers that show them as text (the command-line driver, logs). The
// words of the socket errors are the texts that OnFtpError carries with them; the window has messages of
// its own for the user, and the driver words its messages around them.
#pragma once

#include "ftp/ftp_types.h"

#include <string_view>

namespace lumo {

// A short text for each value; "Unknown Error" for a value outside the enumeration.
std::string_view FtpErrorText(FtpError error);

} // namespace lumo
