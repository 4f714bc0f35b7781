// The engine's errors in words, for callers that show them as text (the command-line driver, logs). The
// words of the socket errors are the texts that OnFtpError carries with them; the window has messages of
// its own for the user.
#pragma once

#include "ftp/ftp_types.h"

#include <string>
#include <string_view>

namespace lumo {

// A short text for each value; "Unknown Error" for a value outside the enumeration.
std::string_view FtpErrorText(FtpError error);

// One line for an error report: the words and the number of the error, or for the local file errors the file
// that OnFtpError names in its additional text.
std::string DescribeFtpError(FtpError error, std::string_view additionalText);

} // namespace lumo
