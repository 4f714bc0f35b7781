/*
 * Prints directory listings from three sources in one format and counts the entries written.
 * Server text lines go through ListingWriter, MLSD lines through the machine listing parser, and
 * SFTP entries are converted field by field; all of them end in WriteEntry. SftpFileNames prints
 * nothing and returns the names alone.
 */
#include "tools/lumoftp_cli/listing_output.h"

#include "tools/lumoftp_cli/terminal_text.h"

#include <istream>
#include <ostream>
#include <string_view>

namespace lumo::cli {
namespace {

// One pass over one listing, with a parser of its own.
class ListingWriter {
public:
    ListingWriter(TFTPServerType serverType, std::ostream& out) : serverType_(serverType), out_(out) {}

    void Take(std::string_view line) {
        // The count rises only with a written line, so a listing in which no line was accepted
        // returns 0. entry_ is reused from line to line and is written only after the parser
        // accepted the line.
        if (parser_.ParseListingLine(serverType_, line, entry_)) {
            WriteEntry(entry_, out_);
            ++written_;
        }
    }
    std::size_t Written() const { return written_; }

private:
    TFTPServerType serverType_;
    std::ostream& out_;
    ListingParser parser_;
    TListingEntry entry_;
    std::size_t written_ = 0;
};

} // namespace

// Both tabs and the line end are written outside the escaping, so those in the output are
// separators and not part of a name.
void WriteEntry(const TListingEntry& entry, std::ostream& out) {
    out << (entry.IsDirectory ? 'd' : 'f') << '\t' << EscapedForTerminal(entry.EntryName) << '\t'
        << EscapedForTerminal(entry.SizeText) << '\t' << EscapedForTerminal(entry.DateText) << '\n';
}

std::size_t WriteParsedListing(TFTPServerType serverType, const std::vector<std::string>& lines,
                               std::ostream& out) {
    ListingWriter writer(serverType, out);
    for (const std::string& line : lines)
        writer.Take(line);
    return writer.Written();
}

std::size_t WriteMachineListing(const std::vector<std::string>& lines, ShownZone zone, std::ostream& out) {
    MachineEntry entry;
    TListingEntry shown;
    std::size_t written = 0;
    for (const std::string& line : lines) {
        // The second call runs only on a parsed line, as it reads the entry the first one fills;
        // either may reject the line.
        if (ParseMachineListingLine(line, entry) && ShownMachineEntry(entry, zone, shown)) {
            WriteEntry(shown, out);
            ++written;
        }
    }
    return written;
}

namespace {

// For a link the kind of its target decides, so a link whose target is neither a file nor a
// directory counts as neither.
bool IsFileEntry(const SftpEntry& entry) {
    return entry.kind == SftpEntry::Kind::File ||
           (entry.kind == SftpEntry::Kind::Link && entry.targetKind == SftpEntry::Kind::File);
}

} // namespace

std::size_t WriteSftpListing(const std::vector<SftpEntry>& entries, ShownZone zone, std::ostream& out) {
    TListingEntry shown;
    std::size_t written = 0;
    for (const SftpEntry& entry : entries) {
        const bool directory =
            entry.kind == SftpEntry::Kind::Directory ||
            (entry.kind == SftpEntry::Kind::Link && entry.targetKind == SftpEntry::Kind::Directory);
        if (entry.name == "." || entry.name == ".." || (!directory && !IsFileEntry(entry)))
            continue;
        // shown is reused for each entry, so all four fields must be set on each round or values
        // of the previous entry would remain. A link "latest" to the directory "v2" prints as "d"
        // with the name "latest -> v2".
        shown.EntryName.assign(entry.kind == SftpEntry::Kind::Link ? entry.name + " -> " + entry.linkTarget
                                                                   : entry.name);
        shown.IsDirectory = directory;
        // A link gets an empty size even when its target is a file; the size is shown only for a
        // plain file that has one.
        shown.SizeText =
            entry.kind == SftpEntry::Kind::File && entry.hasSize ? std::to_string(entry.size) : "";
        shown.DateText = entry.hasTimes ? ListingTimeText(entry.modified, zone) : "";
        WriteEntry(shown, out);
        ++written;
    }
    return written;
}

// Returns a link under its own name, without the arrow and target that the printed listing adds.
std::vector<std::string> SftpFileNames(const std::vector<SftpEntry>& entries) {
    std::vector<std::string> names;
    for (const SftpEntry& entry : entries) {
        if (IsFileEntry(entry))
            names.push_back(entry.name);
    }
    return names;
}

std::size_t WriteParsedListing(TFTPServerType serverType, std::istream& lines, std::ostream& out) {
    ListingWriter writer(serverType, out);
    std::string line;
    while (std::getline(lines, line)) {
        // getline removes only the line feed, so a CRLF line still ends in CR here and would reach
        // the parser with it.
        if (line.ends_with('\r'))
            line.pop_back();
        writer.Take(line);
    }
    return writer.Written();
}

} // namespace lumo::cli
