// Machine-readable listings (MLSD, and MLST for one entry): "fact=value;fact=value; name". The facts come
// before the first space, the name is exactly the bytes after it. Times are UTC.
#pragma once

#include "ftp/listing_parser.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumo {

// A moment as seconds since 1970-01-01 00:00:00 UTC.
using UtcSeconds = std::int64_t;

enum class MachineEntryType {
    File,
    Directory,
    Link,             // a symbolic link the server marks as one ("OS.unix=slink:target", "OS.unix=symlink")
    CurrentDirectory, // cdir: the listed directory itself
    ParentDirectory,  // pdir
    Other,            // a device, a pipe, or a type this client does not know
};

// One line's facts, each only where the server gave it. The strings are reused from line to line.
struct MachineEntry {
    std::string name;
    MachineEntryType type = MachineEntryType::File; // a line without a type fact: a file
    std::optional<std::int64_t> size;
    std::optional<UtcSeconds> modify;
    std::string perm;
    std::optional<std::uint32_t> unixMode;
    std::string linkTarget; // a link's target where the server names it
};

// False for a line without a space, which holds no name; every fact is optional, and a fact that cannot be
// read counts as not given.
bool ParseMachineListingLine(std::string_view line, MachineEntry& entry);

// The entry as the panes and the driver show it, or false for one they leave out (the listed directory,
// its parent, devices and pipes). A link is named "name -> target" and offered as a directory, as the
// UNIX LIST rule offers one; the time is "2026-12-21 07:52", in the local time zone or in UTC.
enum class ShownZone { Local, Utc };
bool ShownMachineEntry(const MachineEntry& entry, ShownZone zone, TListingEntry& shown);

// "YYYY-MM-DD HH:MM", as above.
std::string ListingTimeText(UtcSeconds time, ShownZone zone);

// A time as MDTM, MFMT and the modify fact write it: "YYYYMMDDHHMMSS" (fractions of a second, which may
// follow after a ".", are dropped when read).
std::optional<UtcSeconds> ParseFactTime(std::string_view text);
std::string FactTimeText(UtcSeconds time);

} // namespace lumo
