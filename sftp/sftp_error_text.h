// The words for the engine's failures, and for the servers' status codes, as the log and the window show
// them.
#pragma once

#include "sftp/sftp_types.h"

#include <cstdint>
#include <string>

namespace lumo {

std::string SftpErrorText(SftpError error);
// What a status code of the server says: "No such file", "Permission denied".
std::string SftpStatusText(std::uint32_t code);

} // namespace lumo
