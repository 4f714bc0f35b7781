// What the window tells the user for each error of the engine: one message box per error, none for the
// codes that carry no message.
#pragma once

#include "ftp/ftp_types.h"

#include <string>

namespace lumo {

// The message for `code`; `addinfo` is the engine's detail (a file name for the local file errors), and
// `reason` the system's words for a local file error ("No space left on device"), which then follow the
// file name. Empty: no message is shown.
std::string FtpErrorMessage(FtpError code, const std::string& addinfo, const std::string& reason = {});

} // namespace lumo
