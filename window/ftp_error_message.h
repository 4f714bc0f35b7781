// What the window tells the user for each error of the engine: one message box per error, none for the
// codes that carry no message.
#pragma once

#include "ftp/ftp_types.h"

#include <cstdint>
#include <string>

namespace lumo {

// The message for `code`; `addinfo` is the engine's detail (a file name for the local file errors), and
// `reason` the system's words for a local file error ("No space left on device"), which then follow the
// file name. The engine's words follow the message of a transfer error too. Empty: no message is shown.
std::string FtpErrorMessage(FtpError code, const std::string& addinfo, const std::string& reason = {});

// The message for ftpeTimeout once the server was reached: it is no connection attempt that timed out, but
// a reply. The engine's words follow where it has them (a reply that did not end), else how long the
// server kept silent (`replySeconds`).
std::string ReplyTimeOutMessage(const std::string& addinfo, std::int32_t replySeconds);

} // namespace lumo
