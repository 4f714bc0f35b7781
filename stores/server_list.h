// The user's servers in the order of the file, new ones at the end. Names need not be unique.
#pragma once

#include "stores/server_entry.h"

#include <string>
#include <string_view>
#include <vector>

namespace lumo {

using ServerList = std::vector<ServerEntry>;

// Index of the first entry whose Name is exactly `name` (case-sensitive), or -1.
int FindServerEntry(const ServerList& list, std::string_view name);

// One entry per line of `text`. A line ends at CR LF, a lone CR or a lone LF; text after the last line end
// is a line too, and a blank line is an entry with the defaults.
ServerList ParseServerList(std::string_view text);

// One line per entry, each ended by CR LF, in list order.
std::string FormatServerList(const ServerList& list);

} // namespace lumo
