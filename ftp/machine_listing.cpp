/*
 * Turns one line of a machine-readable FTP listing into a MachineEntry, and that entry into the
 * texts a file list shows. The parser splits the facts from the name and hands them one by one to
 * NoteFact, which converts values through small helpers that yield nullopt for malformed input.
 * Times become UTC seconds by plain calendar arithmetic, so the process's time zone matters only
 * when a caller asks for local display. No state is kept between calls; results go into objects
 * the caller passes in or are returned.
 */
#include "ftp/machine_listing.h"

#include "base/ascii.h"
#include "base/decimal.h"

#include <cstdio>
#include <ctime>

namespace lumo {
namespace {

// Days from 1970-01-01 to the date, in the proleptic Gregorian calendar (no time zone involved).
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    // Years are counted from March, so a leap day comes last and can't shift the months before it.
    // For 1970-01-01 the year becomes 1969: era 4, yearOfEra 369, dayOfYear 306, dayOfEra 135080,
    // and 4 * 146097 + 135080 - 719468 = 0.
    year -= month <= 2 ? 1 : 0;
    // Division truncates toward zero, so negative years are moved down first: year -1 gives era -1
    // and yearOfEra 399, which keeps the unsigned cast in range.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

bool IsLeapYear(std::int64_t year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned DaysInMonth(std::int64_t year, unsigned month) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be 1 to 12, as it indexes the table unchecked; ParseFactTime tests that
    // first.
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// substr throws if the start lies past the end, so callers check the length beforehand.
template <typename T> std::optional<T> Digits(std::string_view text, std::size_t at, std::size_t count) {
    return ParseUnsignedDecimal<T>(text.substr(at, count));
}

MachineEntryType TypeFrom(std::string_view value, std::string& linkTarget) {
    if (EqualIgnoringAsciiCase(value, "file"))
        return MachineEntryType::File;
    if (EqualIgnoringAsciiCase(value, "dir"))
        return MachineEntryType::Directory;
    if (EqualIgnoringAsciiCase(value, "cdir"))
        return MachineEntryType::CurrentDirectory;
    if (EqualIgnoringAsciiCase(value, "pdir"))
        return MachineEntryType::ParentDirectory;
    if (StartsWithIgnoringAsciiCase(value, "OS.unix=slink")) {
        // The target follows the first colon, so "OS.unix=slink:/a:b" gives "/a:b". Without a
        // colon linkTarget stays as the caller left it.
        const std::size_t colon = value.find(':');
        if (colon != std::string_view::npos)
            linkTarget.assign(value.substr(colon + 1));
        return MachineEntryType::Link;
    }
    if (EqualIgnoringAsciiCase(value, "OS.unix=symlink") || EqualIgnoringAsciiCase(value, "OS.unix=link"))
        return MachineEntryType::Link;
    return MachineEntryType::Other;
}

std::optional<std::uint32_t> OctalMode(std::string_view text) {
    // Seven octal digits need 21 bits, so the sum can't overflow. "0644" runs through 0, 6, 52 and
    // ends at 420.
    if (text.empty() || text.size() > 7)
        return std::nullopt;
    std::uint32_t mode = 0;
    for (const char c : text) {
        if (c < '0' || c > '7')
            return std::nullopt;
        mode = mode * 8 + static_cast<std::uint32_t>(c - '0');
    }
    return mode;
}

void NoteFact(std::string_view fact, MachineEntry& entry) {
    // Splitting at the first equals sign keeps later ones in the value, as "type=OS.unix=slink:/x"
    // needs. Facts with other names are ignored.
    const std::size_t equals = fact.find('=');
    if (equals == std::string_view::npos)
        return;
    const std::string_view name = fact.substr(0, equals);
    const std::string_view value = fact.substr(equals + 1);
    if (EqualIgnoringAsciiCase(name, "type"))
        entry.type = TypeFrom(value, entry.linkTarget);
    else if (EqualIgnoringAsciiCase(name, "size"))
        entry.size = ParseUnsignedDecimal<std::int64_t>(value);
    else if (EqualIgnoringAsciiCase(name, "modify"))
        entry.modify = ParseFactTime(value);
    else if (EqualIgnoringAsciiCase(name, "perm"))
        entry.perm.assign(value);
    else if (EqualIgnoringAsciiCase(name, "unix.mode"))
        entry.unixMode = OctalMode(value);
}

} // namespace

bool ParseMachineListingLine(std::string_view line, MachineEntry& entry) {
    // The first space ends the facts, so a name may itself contain spaces: "size=5; a b" names "a
    // b". A line without a space leaves the entry untouched.
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos)
        return false;
    entry.name.assign(line.substr(space + 1));
    // Everything is reset because the caller may reuse the entry, and a fact absent from this line
    // must not survive from the last. With no type fact the entry counts as a file.
    entry.type = MachineEntryType::File;
    entry.size.reset();
    entry.modify.reset();
    entry.perm.clear();
    entry.unixMode.reset();
    entry.linkTarget.clear();
    std::string_view facts = line.substr(0, space);
    while (!facts.empty()) {
        const std::size_t end = facts.find(';');
        NoteFact(facts.substr(0, end), entry);
        facts = end == std::string_view::npos ? std::string_view{} : facts.substr(end + 1);
    }
    return true;
}

bool ShownMachineEntry(const MachineEntry& entry, ShownZone zone, TListingEntry& shown) {
    switch (entry.type) {
    case MachineEntryType::File:
    case MachineEntryType::Directory:
        shown.EntryName.assign(entry.name);
        break;
    case MachineEntryType::Link:
        shown.EntryName.assign(entry.name);
        shown.EntryName.append(" -> ");
        shown.EntryName.append(entry.linkTarget);
        break;
    case MachineEntryType::CurrentDirectory:
    case MachineEntryType::ParentDirectory:
    case MachineEntryType::Other:
        return false;
    }
    // Links are flagged as directories too, and so get no size text.
    shown.IsDirectory = entry.type != MachineEntryType::File;
    shown.SizeText = entry.size && entry.type == MachineEntryType::File ? std::to_string(*entry.size) : "";
    shown.DateText = entry.modify ? ListingTimeText(*entry.modify, zone) : "";
    return true;
}

std::string ListingTimeText(UtcSeconds time, ShownZone zone) {
    const auto seconds = static_cast<std::time_t>(time);
    std::tm parts{};
    const bool converted = zone == ShownZone::Utc ? gmtime_r(&seconds, &parts) != nullptr
                                                  : localtime_r(&seconds, &parts) != nullptr;
    // Conversion fails when the year doesn't fit the tm fields; the text is then empty.
    if (!converted)
        return {};
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min);
    return text;
}

std::optional<UtcSeconds> ParseFactTime(std::string_view text) {
    // A fraction of a second is dropped before the length check, so "19700102030405.123" is still
    // accepted.
    const std::size_t dot = text.find('.');
    if (dot != std::string_view::npos)
        text = text.substr(0, dot);
    if (text.size() != 14)
        return std::nullopt;
    const auto year = Digits<std::int64_t>(text, 0, 4);
    const auto month = Digits<unsigned>(text, 4, 2);
    const auto day = Digits<unsigned>(text, 6, 2);
    const auto hour = Digits<unsigned>(text, 8, 2);
    const auto minute = Digits<unsigned>(text, 10, 2);
    const auto second = Digits<unsigned>(text, 12, 2);
    // The order matters: presence is tested before any dereference, and the month's range before
    // DaysInMonth uses it. Second 60 admits a leap second, which comes out equal to the next
    // minute's second 0.
    if (!year || !month || !day || !hour || !minute || !second || *month < 1 || *month > 12 || *day < 1 ||
        *day > DaysInMonth(*year, *month) || *hour > 23 || *minute > 59 || *second > 60)
        return std::nullopt;
    // "19700102030405" gives 1 * 86400 + 3 * 3600 + 4 * 60 + 5 = 97445.
    return DaysFromCivil(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 + *second;
}

// Reverses ParseFactTime in UTC for four-digit years, so 97445 gives "19700102030405" again.
std::string FactTimeText(UtcSeconds time) {
    const auto seconds = static_cast<std::time_t>(time);
    std::tm parts{};
    if (gmtime_r(&seconds, &parts) == nullptr)
        return {};
    char text[64];
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

} // namespace lumo
