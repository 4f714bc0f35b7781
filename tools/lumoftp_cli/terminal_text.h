// Text from a server on the user's terminal. Names, replies and the log come from the server, and a
// control character among them could clear the screen, retitle the window or forge a line of output; a TAB
// or a line break inside a name would split an entry's fields. Everything the driver prints from a server
// goes through here first.
#pragma once

#include <string>
#include <string_view>

namespace lumo::cli {

// The text with every control character (C0, DEL and the C1 range, the line and paragraph separators and
// the bidirectional formatting characters, U+202E among them), and every byte that is not part of valid
// UTF-8, written as \xNN (two lower-case hex digits, one escape per byte); a backslash is written as
// \\ so that the escapes read back without doubt. Printable ASCII and other valid UTF-8 stay as they are.
std::string EscapedForTerminal(std::string_view text);

} // namespace lumo::cli
