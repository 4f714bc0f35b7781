// One line of the server list file: a run of fields "Key=value;", keys in a fixed order, with no quoting.
//
// A value that holds ";", CR or LF would cut its line short, so such a value is written under its key
// followed by "*" (for example "Description*=a%3Bb;"), with ";", CR, LF and "%" written as "%" and two
// upper-case hex digits and every other byte as it is. Every other value is written exactly as before.
// Files written before hold no such value, so each of their fields starts with one of the plain keys and
// they read exactly as they always did; a reader that does not know the "*" form skips that field as unknown
// text and leaves the value empty rather than cut. When reading a "*" value, "%" with two hex digits (either
// case) gives that byte and any other "%" stays as it is. The plain and the "*" form are the same key:
// whichever comes first on the line counts.
#pragma once

#include "stores/server_entry.h"

#include <string>
#include <string_view>

namespace lumo {

// Fills `entry` from `line` (without its line end), starting from the defaults of a new entry, except that a
// line without Security or Passive (every line of an older file) reads as plain and active, and one without
// Listing, KeepTimes or Verify as LIST only, times not kept and nothing verified, and one without
// Connections as transfers over the browsing connection (0; a number past 10 reads as 10): the first
// occurrence of each key counts, text is cut to its field's capacity, a Port that is not a number gives 0, a
// flag that is not a number gives on and a Security other than 0 to 3 gives 1. Every line gives an
// entry, so the result is always true.
bool ParseServerLine(std::string_view line, ServerEntry& entry);

// The line for `entry`, without its line end. Empty text and a Port of 0 are left out, the flags and Security
// are always written except Listing, KeepTimes and Verify, which are written only when on, and Connections,
// written only when not 0 (so an entry with them off writes the line an older program wrote); the password
// never is.
std::string FormatServerLine(const ServerEntry& entry);

} // namespace lumo
