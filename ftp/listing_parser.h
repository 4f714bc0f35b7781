// Turns one line of a server's LIST reply into a listing entry, by the layout of the server's type.
#pragma once

#include "ftp/ftp_types.h"

#include <string>
#include <string_view>

namespace lumo {

// Sizes and dates stay the text the server printed; nothing is converted.
struct TListingEntry {
    std::string EntryName;
    std::string SizeText;
    std::string DateText;
    bool IsDirectory = false;

    bool operator==(const TListingEntry&) const = default;
};

// One pass over the lines of one listing: the engine's while a listing arrives, the window's over the stored
// lines, the driver's over its input. Each pass has a parser of its own, which starts empty.
class ListingParser {
public:
    // One listing line without its CR LF. True when the line is an entry; on false the entry's contents are
    // unspecified. The entry's strings are reused, so passing the same entry for every line avoids
    // allocation. VMS types keep a name line that has no details yet and put it in front of the next VMS
    // line of the same pass.
    bool ParseListingLine(TFTPServerType serverType, std::string_view line, TListingEntry& entry);

private:
    std::string pendingVmsLine_;
};

} // namespace lumo
