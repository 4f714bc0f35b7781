// ListingParser over whole listings. The first byte picks the server type (its low four bits, plus 16 when
// bit 6 is set, so values past the enumeration's end come too) and the line end (bit 4 set: CR LF, else LF);
// the rest is the listing, parsed line by line in order through one parser, so the VMS pending name line
// carries from one line to the next, as it does in a real listing. With bit 7 set the listing is MLSD's,
// read by the machine-readable listing parser instead.
#include "ftp/listing_parser.h"
#include "ftp/machine_listing.h"
#include "fuzz/fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::fuzz {
namespace {

constexpr std::uint8_t kServerTypeBits = 0x0F;
constexpr std::uint8_t kCrLfBit = 0x10;
constexpr std::uint8_t kLaterTypesBit = 0x40;
constexpr std::uint8_t kMachineListingBit = 0x80;
constexpr int kLaterTypesStart = 16;
constexpr std::size_t kMaxUnixName = 999;

using ParseResult = std::optional<TListingEntry>;

std::vector<std::string_view> SplitLines(std::string_view listing, std::string_view lineEnd) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start <= listing.size()) {
        std::size_t end = listing.find(lineEnd, start);
        if (end == std::string_view::npos)
            end = listing.size();
        lines.push_back(listing.substr(start, end - start));
        start = end + lineEnd.size();
    }
    return lines;
}

bool IsVms(TFTPServerType type) {
    return type == TFTPServerType::ftpstVmsMultinet || type == TFTPServerType::ftpstVmsUcx;
}

bool IsUnix(TFTPServerType type) {
    switch (type) {
    case TFTPServerType::ftpstDefault:
    case TFTPServerType::ftpstUNIX:
    case TFTPServerType::ftpstULTRIX:
    case TFTPServerType::ftpstU5000:
    case TFTPServerType::ftpstSINTFTPD:
        return true;
    default:
        return false;
    }
}

bool Holds(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

std::size_t Count(std::string_view text, char c) {
    std::size_t count = 0;
    for (const char each : text)
        count += each == c ? 1 : 0;
    return count;
}

// Dates are fields joined by single spaces; each field is text the server printed.
void RequireJoinedFields(std::string_view date, std::size_t fields, std::string_view source) {
    Require(Count(date, ' ') == fields - 1, "DateText is its fields joined by single spaces");
    std::size_t start = 0;
    while (start <= date.size()) {
        std::size_t end = date.find(' ', start);
        if (end == std::string_view::npos)
            end = date.size();
        Require(Holds(source, date.substr(start, end - start)), "every DateText field comes from the line");
        start = end + 1;
    }
}

void CheckUnix(std::string_view line, const ParseResult& result) {
    const char first = line.empty() ? '\0' : line.front();
    const bool entryKind = first == '-' || first == 'f' || first == 'd' || first == 'l';
    if (!entryKind)
        Require(!result, "a UNIX line starting with anything but - f d l is rejected");
    if (!result)
        return;
    Require(entryKind, "a UNIX entry starts with - f d l");
    Require(result->IsDirectory == (first == 'd' || first == 'l'),
            "UNIX directories and links start with d or l");
    const std::string& name = result->EntryName;
    Require(name.size() <= kMaxUnixName, "a UNIX name is at most 999 characters");
    Require(line.ends_with(name) || (name.size() == kMaxUnixName && Holds(line, name)),
            "a UNIX name is the rest of its line, cut at 999 characters");
    if (!name.empty() && line.ends_with(name)) {
        // The name begins one space after the eighth field; any spaces it begins with are its own.
        const std::string_view beforeName = line.substr(0, line.size() - name.size());
        Require(beforeName.size() >= 2 && beforeName.ends_with(' ') &&
                    beforeName[beforeName.size() - 2] != ' ',
                "a UNIX name begins one space after the eighth field");
    }
    Require(!Holds(result->SizeText, " ") && Holds(line, result->SizeText),
            "SizeText is one field of the line");
    RequireJoinedFields(result->DateText, 3, line);
}

// source is the text the entry may come from: the line, with a pending name line in front of it.
void CheckVms(std::string_view source, const ParseResult& result) {
    if (!Holds(source, ";"))
        Require(!result, "VMS text without a version number is rejected");
    if (!result)
        return;
    const std::string& name = result->EntryName;
    Require(!Holds(name, ";") && !Holds(name, " "), "a VMS name stops at its version number");
    Require(!Holds(name, ".DIR"), "a VMS directory name is cut before .DIR");
    Require(Holds(source, name), "a VMS name comes from the line or the pending line before it");
    Require(!Holds(result->SizeText, " ") && Holds(source, result->SizeText), "SizeText is one field");
    RequireJoinedFields(result->DateText, 2, source);
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A Windows server's line: the DOS layout (date, time, <DIR> or a size, then the name), or a UNIX line.
void CheckDosOrUnix(std::string_view line, const ParseResult& result) {
    const char first = line.empty() ? '\0' : line.front();
    if (!IsDigit(first)) {
        CheckUnix(line, result);
        return;
    }
    if (!result)
        return;
    const std::string& name = result->EntryName;
    Require(!name.empty() && name.front() != ' ' && line.ends_with(name),
            "a DOS name is the whole rest of its line, and not empty");
    const std::string_view details = line.substr(0, line.size() - name.size());
    Require(details.ends_with(' '), "a DOS name follows the spaces after the size");
    if (result->IsDirectory) {
        Require(result->SizeText.empty() && Holds(details, " <DIR> "), "a DOS directory is marked <DIR>");
    } else {
        Require(!result->SizeText.empty(), "a DOS file has a size");
        for (const char c : result->SizeText)
            Require(IsDigit(c), "a DOS size is digits");
        Require(Holds(details, " " + result->SizeText + " "), "a DOS size is a field of its line");
    }
    RequireJoinedFields(result->DateText, 2, details);
    Require(line.starts_with(result->DateText.substr(0, result->DateText.find(' '))),
            "a DOS line begins with its date");
}

void CheckVm(std::string_view line, const ParseResult& result) {
    Require(result.has_value(), "the VM rule accepts every line");
    Require(Count(result->EntryName, ' ') == 0 && Count(result->EntryName, '.') >= 1,
            "a VM name is two fields joined by a dot");
    Require(!result->IsDirectory, "VM entries are files");
    RequireJoinedFields(result->DateText, 2, line);
}

void CheckVmVps(std::string_view line, const ParseResult& result) {
    const bool summary =
        Holds(line, "=") || Holds(line, "totals:") || Holds(line, " rf trks") || Holds(line, "track limit");
    Require(result.has_value() == !summary, "the VM/VPS rule rejects exactly its summary lines");
    if (!result)
        return;
    Require(result->EntryName.starts_with('.') && !Holds(result->EntryName, " "),
            "a VM/VPS name is . and a field");
    Require(!result->IsDirectory, "VM/VPS entries are files");
    RequireJoinedFields(result->DateText, 2, line);
}

ParseResult Parse(ListingParser& parser, TFTPServerType type, std::string_view line, TListingEntry& entry) {
    if (parser.ParseListingLine(type, line, entry))
        return entry;
    return std::nullopt;
}

ParseResult Parse(ListingParser& parser, TFTPServerType type, std::string_view line) {
    TListingEntry entry;
    return Parse(parser, type, line, entry);
}

// The line as the first of a pass.
ParseResult ParseFresh(TFTPServerType type, std::string_view line) {
    ListingParser parser;
    return Parse(parser, type, line);
}

// A pending VMS name line waits for one line only, so a line's outcome depends on that line and at most
// the one before it: the same as parsing it alone, or the two of them from a clean start. Anything else
// means text is carried further, and a hostile listing could make it grow without end.
void CheckVmsMemory(TFTPServerType type, const std::vector<std::string_view>& lines,
                    const std::vector<ParseResult>& results) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const ParseResult alone = ParseFresh(type, lines[i]);
        ParseResult afterPrevious = alone;
        if (i > 0) {
            ListingParser parser;
            Parse(parser, type, lines[i - 1]);
            afterPrevious = Parse(parser, type, lines[i]);
        }
        Require(results[i] == alone || results[i] == afterPrevious,
                "a VMS line's outcome depends on no more than the line before it");
    }
}

// The other rules keep no state: the same line gives the same outcome in a fresh pass and entry, and the
// VMS pending line of the listing's pass survives them untouched.
void CheckStateless(TFTPServerType type, const std::vector<std::string_view>& lines,
                    const std::vector<ParseResult>& results, ListingParser& pass) {
    for (std::size_t i = 0; i < lines.size(); ++i)
        Require(ParseFresh(type, lines[i]) == results[i], "a line gives the same entry in a fresh pass");
    const ParseResult probe = Parse(pass, TFTPServerType::ftpstVmsUcx, " 1 5-JAN-1998 12:00:00 ");
    Require(probe && probe->EntryName == "PENDING", "only the VMS rule touches the pending VMS line");
}

void CheckListing(TFTPServerType type, std::string_view listing, std::string_view lineEnd) {
    const std::vector<std::string_view> lines = SplitLines(listing, lineEnd);
    ListingParser pass;
    if (!IsVms(type))
        Require(!Parse(pass, TFTPServerType::ftpstVmsUcx, "PENDING;1"),
                "a VMS name alone waits for its details");

    // One parser and one entry for the whole listing, as the engine parses it.
    TListingEntry entry;
    std::vector<ParseResult> results;
    std::string_view previous;
    for (const std::string_view line : lines) {
        const ParseResult result = Parse(pass, type, line, entry);
        if (IsUnix(type))
            CheckUnix(line, result);
        else if (IsVms(type))
            CheckVms(std::string(previous).append(line), result);
        else if (type == TFTPServerType::ftpstVM)
            CheckVm(line, result);
        else if (type == TFTPServerType::ftpstVMVPS)
            CheckVmVps(line, result);
        else if (type == TFTPServerType::ftpstWindowsNT)
            CheckDosOrUnix(line, result);
        else
            Require(!result, "server types without a listing rule accept nothing");
        results.push_back(result);
        previous = line;
    }

    if (IsVms(type))
        CheckVmsMemory(type, lines, results);
    else
        CheckStateless(type, lines, results, pass);
}

// An MLSD line: the name is exactly the bytes after the first space, and what the panes show follows the
// type fact alone; every time shown is a full date and time.
void CheckMachineListing(std::string_view listing, std::string_view lineEnd) {
    MachineEntry entry; // one for the whole listing, as the engine parses it
    TListingEntry shown;
    for (const std::string_view line : SplitLines(listing, lineEnd)) {
        const std::size_t space = line.find(' ');
        const bool parsed = ParseMachineListingLine(line, entry);
        Require(parsed == (space != std::string_view::npos),
                "an MLSD line is an entry when it holds a space");
        if (!parsed)
            continue;
        Require(entry.name == line.substr(space + 1), "an MLSD name is the bytes after the first space");
        Require(!entry.size || *entry.size >= 0, "an MLSD size is not negative");
        if (!ShownMachineEntry(entry, ShownZone::Utc, shown)) {
            Require(entry.type != MachineEntryType::File && entry.type != MachineEntryType::Directory &&
                        entry.type != MachineEntryType::Link,
                    "only the listed directory, its parent and other kinds are left out");
            continue;
        }
        Require(shown.IsDirectory == (entry.type != MachineEntryType::File),
                "the type fact decides directories");
        Require(shown.EntryName.starts_with(entry.name), "the shown name begins with the entry's name");
        Require(shown.DateText.empty() || shown.DateText.size() == 16, "a shown time is YYYY-MM-DD HH:MM");
        MachineEntry fresh;
        Require(ParseMachineListingLine(line, fresh) && fresh.name == entry.name &&
                    fresh.type == entry.type && fresh.size == entry.size && fresh.modify == entry.modify &&
                    fresh.perm == entry.perm && fresh.unixMode == entry.unixMode &&
                    fresh.linkTarget == entry.linkTarget,
                "a line gives the same facts in a fresh entry");
    }
}

} // namespace
} // namespace lumo::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const int later = (data[0] & lumo::fuzz::kLaterTypesBit) != 0 ? lumo::fuzz::kLaterTypesStart : 0;
    const auto type = static_cast<lumo::TFTPServerType>((data[0] & lumo::fuzz::kServerTypeBits) + later);
    const std::string_view lineEnd = (data[0] & lumo::fuzz::kCrLfBit) != 0 ? "\r\n" : "\n";
    const std::string_view listing(reinterpret_cast<const char*>(data + 1), size - 1);
    if ((data[0] & lumo::fuzz::kMachineListingBit) != 0)
        lumo::fuzz::CheckMachineListing(listing, lineEnd);
    else
        lumo::fuzz::CheckListing(type, listing, lineEnd);
    return 0;
}
