// The driver's listing format: one line per accepted entry, "d" or "f", then name, size and date,
// TAB-separated, each escaped for the terminal (a TAB or a line break in a name included).
#pragma once

#include "ftp/ftp_types.h"
#include "ftp/listing_parser.h"
#include "ftp/machine_listing.h"
#include "sftp/sftp_types.h"

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

namespace lumo::cli {

void WriteEntry(const TListingEntry& entry, std::ostream& out);

// Each line goes through the parser of `serverType`; lines it does not accept print nothing.
// Returns the number of entries written.
std::size_t WriteParsedListing(TFTPServerType serverType, const std::vector<std::string>& lines,
                               std::ostream& out);

// MLSD lines: each entry with its time as "YYYY-MM-DD HH:MM", local or UTC; the listed directory and its
// parent print nothing.
std::size_t WriteMachineListing(const std::vector<std::string>& lines, ShownZone zone, std::ostream& out);

// An SFTP listing's entries with their times as MLSD's: the listed directory and its parent, devices and
// pipes print nothing; a link prints as "name -> target", "d" where it leads to a directory.
std::size_t WriteSftpListing(const std::vector<SftpEntry>& entries, ShownZone zone, std::ostream& out);

// The names of an SFTP listing's files, links to files among them, in the listing's order.
std::vector<std::string> SftpFileNames(const std::vector<SftpEntry>& entries);

// The same for lines read from a stream, a trailing CR removed from each.
std::size_t WriteParsedListing(TFTPServerType serverType, std::istream& lines, std::ostream& out);

} // namespace lumo::cli
