// Names of the server types for the command line: the enumerator without its "ftpst" prefix.
#pragma once

#include "ftp/ftp_types.h"

#include <optional>
#include <string_view>

namespace lumo {

// "Default", "AutoDetect", "UNIX", ..., "VMVPS", "WindowsNT"; empty for a value outside the enumeration.
std::string_view ServerTypeName(TFTPServerType serverType);

// Case-insensitive: "unix", "vmsmultinet" and "VMVPS" all name their type.
std::optional<TFTPServerType> ServerTypeFromName(std::string_view name);

} // namespace lumo
