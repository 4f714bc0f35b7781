#include "ftp/listing_parser.h"

#include "base/ascii.h"
#include "ftp/listing_fields.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>

namespace lumo {

namespace {

enum class ListingRule { None, Unix, Vms, Vm, VmVps, DosOrUnix };

ListingRule RuleFor(TFTPServerType serverType) {
    switch (serverType) {
    case TFTPServerType::ftpstDefault:
    case TFTPServerType::ftpstUNIX:
    case TFTPServerType::ftpstULTRIX:
    case TFTPServerType::ftpstU5000:
    case TFTPServerType::ftpstSINTFTPD:
        return ListingRule::Unix;
    case TFTPServerType::ftpstVmsMultinet:
    case TFTPServerType::ftpstVmsUcx:
        return ListingRule::Vms;
    case TFTPServerType::ftpstVM:
        return ListingRule::Vm;
    case TFTPServerType::ftpstVMVPS:
        return ListingRule::VmVps;
    case TFTPServerType::ftpstWindowsNT:
        return ListingRule::DosOrUnix;
    case TFTPServerType::ftpstAutoDetect:
    case TFTPServerType::ftpstMVS:
    case TFTPServerType::ftpstMacFtpd:
    case TFTPServerType::ftpstClix:
    case TFTPServerType::ftpstQVT:
    case TFTPServerType::ftpstNCSA:
    case TFTPServerType::ftpstChameleon:
        break;
    }
    return ListingRule::None;
}

// Fills target in place, so its buffer is reused from line to line.
void AssignJoined(std::string& target, std::initializer_list<std::string_view> parts, char separator) {
    target.clear();
    bool first = true;
    for (const std::string_view part : parts) {
        if (!first)
            target.push_back(separator);
        target.append(part);
        first = false;
    }
}

// The name starts one space after the eighth field: ls pads its columns before a field, never between the
// date and the name, so any further spaces are the name's own.
std::string_view UnixName(std::string_view line, const ListingFields& fields) {
    const std::string_view eighth = fields[7];
    if (eighth.empty())
        return {};
    const std::size_t start = static_cast<std::size_t>(eighth.data() - line.data()) + eighth.size() + 1;
    return line.substr(start, ListingFields::kMaxRestLength);
}

bool ParseUnixLine(std::string_view line, TListingEntry& entry) {
    if (line.empty())
        return false;
    switch (line.front()) {
    case '-':
    case 'f':
        entry.IsDirectory = false;
        break;
    case 'd':
    case 'l': // a symbolic link is offered as a directory
        entry.IsDirectory = true;
        break;
    default: // the "total" line, devices, pipes, sockets
        return false;
    }

    const ListingFields fields(line);
    if (fields[1].empty())
        return false;

    // A link's name keeps its " -> target" part.
    entry.EntryName.assign(UnixName(line, fields));
    if (fields[1].starts_with('[')) {
        // An attribute block in brackets takes the place of the link count and the owner.
        entry.SizeText.assign(fields[3]);
        AssignJoined(entry.DateText, {fields[4], fields[5], fields[6]}, ' ');
    } else {
        entry.SizeText.assign(fields[4]);
        AssignJoined(entry.DateText, {fields[5], fields[6], fields[7]}, ' ');
    }
    return true;
}

// pendingLine: a VMS line of this pass that held only a name, waiting for the line with its details.
bool ParseVmsLine(std::string_view line, std::string& pendingLine, TListingEntry& entry) {
    // A pending name line goes in front, combined in the pending buffer itself to spare a copy.
    const bool hadPendingLine = !pendingLine.empty();
    std::string_view text = line;
    if (hadPendingLine) {
        pendingLine.append(line);
        text = pendingLine;
    }

    // The directory header, the trailer that counts the files and blank lines hold no version number.
    if (text.find(';') == std::string_view::npos) {
        pendingLine.clear();
        return false;
    }

    const ListingFields fields(text);
    const std::string_view nameField = fields[0];
    if (nameField.empty()) {
        // A name too long for its column waits for the next line, which holds its details. It waits for
        // that one line only: text that still has no name would otherwise take in every later line, since
        // its ";" keeps any trailer from clearing it.
        if (hadPendingLine)
            pendingLine.clear();
        else
            pendingLine.assign(line);
        return false;
    }

    const std::size_t versionStart = nameField.find(';');
    std::string_view name =
        versionStart == std::string_view::npos ? std::string_view{} : nameField.substr(0, versionStart);
    const std::size_t directorySuffix = name.find(".DIR");
    entry.IsDirectory = directorySuffix != std::string_view::npos;
    if (entry.IsDirectory)
        name = name.substr(0, directorySuffix);

    entry.EntryName.assign(name);
    entry.SizeText.assign(fields[1]);
    AssignJoined(entry.DateText, {fields[2], fields[3]}, ' ');
    // Only now: the entry's texts may have been read from the pending buffer.
    pendingLine.clear();
    return true;
}

bool ParseVmLine(std::string_view line, TListingEntry& entry) {
    const ListingFields fields(line);
    AssignJoined(entry.EntryName, {fields[0], fields[1]}, '.');
    entry.SizeText.assign(fields[3]);
    AssignJoined(entry.DateText, {fields[6], fields[7]}, ' ');
    entry.IsDirectory = false;
    return true;
}

bool IsVmVpsSummaryLine(std::string_view line) {
    for (const std::string_view marker : {"=", "totals:", " rf trks", "track limit"}) {
        if (line.find(marker) != std::string_view::npos)
            return true;
    }
    return false;
}

bool ParseVmVpsLine(std::string_view line, TListingEntry& entry) {
    if (IsVmVpsSummaryLine(line))
        return false;
    const ListingFields fields(line);
    entry.EntryName.assign(1, '.');
    entry.EntryName.append(fields[1]);
    entry.SizeText.assign(fields[2]);
    // Shown in the reverse of their order on the line.
    AssignJoined(entry.DateText, {fields[7], fields[6]}, ' ');
    entry.IsDirectory = false;
    return true;
}

bool AllDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), IsAsciiDigit);
}

// The text up to the next space, and the spaces after it, taken off the front of rest. Empty when rest holds
// no space, so that every field of a DOS line before the name has a space after it.
std::string_view TakeField(std::string_view& rest) {
    const std::size_t end = rest.find(' ');
    if (end == std::string_view::npos) {
        rest = {};
        return {};
    }
    const std::string_view field = rest.substr(0, end);
    const std::size_t next = rest.find_first_not_of(' ', end);
    rest = next == std::string_view::npos ? std::string_view{} : rest.substr(next);
    return field;
}

// MM-DD-YY or MM-DD-YYYY.
bool IsDosDate(std::string_view field) {
    return (field.size() == 8 || field.size() == 10) && AllDigits(field.substr(0, 2)) && field[2] == '-' &&
           AllDigits(field.substr(3, 2)) && field[5] == '-' && AllDigits(field.substr(6));
}

// HH:MM on a 24-hour clock, or followed by AM or PM on a 12-hour one.
bool IsDosTime(std::string_view field) {
    if (field.ends_with("AM") || field.ends_with("PM"))
        field.remove_suffix(2);
    const std::size_t colon = field.find(':');
    return (colon == 1 || colon == 2) && AllDigits(field.substr(0, colon)) && field.size() == colon + 3 &&
           AllDigits(field.substr(colon + 1));
}

// "12-20-26  11:21PM       <DIR>          name" and "12-20-26  11:21PM              1234 file one.txt":
// the name is the whole rest of the line, inner and trailing spaces kept.
bool ParseDosLine(std::string_view line, TListingEntry& entry) {
    std::string_view rest = line;
    const std::string_view date = TakeField(rest);
    const std::string_view time = TakeField(rest);
    const std::string_view sizeOrDirectory = TakeField(rest);
    if (!IsDosDate(date) || !IsDosTime(time) || rest.empty())
        return false;
    entry.IsDirectory = sizeOrDirectory == "<DIR>";
    if (!entry.IsDirectory && !AllDigits(sizeOrDirectory))
        return false;
    entry.EntryName.assign(rest);
    entry.SizeText.assign(entry.IsDirectory ? std::string_view{} : sizeOrDirectory);
    AssignJoined(entry.DateText, {date, time}, ' ');
    return true;
}

} // namespace

bool ListingParser::ParseListingLine(TFTPServerType serverType, std::string_view line, TListingEntry& entry) {
    switch (RuleFor(serverType)) {
    case ListingRule::Unix:
        return ParseUnixLine(line, entry);
    case ListingRule::Vms:
        return ParseVmsLine(line, pendingVmsLine_, entry);
    case ListingRule::Vm:
        return ParseVmLine(line, entry);
    case ListingRule::VmVps:
        return ParseVmVpsLine(line, entry);
    case ListingRule::DosOrUnix:
        return ParseDosLine(line, entry) || ParseUnixLine(line, entry);
    case ListingRule::None:
        break;
    }
    return false;
}

} // namespace lumo
