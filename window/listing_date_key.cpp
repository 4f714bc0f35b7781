/*
 * Reads a listing's date text and packs it into one sortable number. ListingDateKey tells the
 * styles apart by the count of words and the shape of the date, ReadTime reads the clock part, and
 * Key checks the ranges and does the packing for every style. Text that fits no style, or has a
 * field out of range, gives no key.
 */
#include "window/listing_date_key.h"

#include "base/ascii.h"
#include "base/decimal.h"

#include <array>
#include <vector>

namespace lumo {

namespace {

constexpr std::array<std::string_view, 12> kMonths = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                      "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

std::optional<int> MonthOfName(std::string_view name) {
    for (std::size_t i = 0; i < kMonths.size(); ++i) {
        if (EqualIgnoringAsciiCase(name, kMonths[i]))
            return static_cast<int>(i) + 1;
    }
    return std::nullopt;
}

// Empty parts are dropped, so the padding in "Mar  5  2019" still gives three words, which the
// style test in ListingDateKey relies on.
std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    while (!text.empty()) {
        const std::size_t at = text.find(separator);
        const std::string_view part = text.substr(0, at);
        if (!part.empty())
            parts.push_back(part);
        if (at == std::string_view::npos)
            break;
        text.remove_prefix(at + 1);
    }
    return parts;
}

std::optional<int> Number(std::string_view text) {
    return ParseUnsignedDecimal<int>(text);
}

// Every month takes 31 day slots, so keys keep the order of dates but their differences are not
// real elapsed minutes. 2019-03-05 13:00 gives ((2019 * 12 + 2) * 31 + 4) * 24 + 13 = 18027229
// hours, times 60 is 1081633740. A day such as February 31 passes the check.
std::optional<std::int64_t> Key(int year, int month, int day, int hour, int minute) {
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 || minute > 59)
        return std::nullopt;
    // Widening the year first keeps the products from overflowing int.
    return ((((static_cast<std::int64_t>(year) * 12 + (month - 1)) * 31 + (day - 1)) * 24 + hour) * 60) +
           minute;
}

// "12:34", "12:34:56", "12:34PM".
bool ReadTime(std::string_view text, int& hour, int& minute) {
    int addHours = 0;
    if (text.size() > 2 && (EqualIgnoringAsciiCase(text.substr(text.size() - 2), "AM") ||
                            EqualIgnoringAsciiCase(text.substr(text.size() - 2), "PM"))) {
        const bool pm = AsciiUpper(text[text.size() - 2]) == 'P';
        text.remove_suffix(2);
        addHours = pm ? 12 : 0;
        const std::vector<std::string_view> parts = Split(text, ':');
        if (parts.size() < 2)
            return false;
        const std::optional<int> h = Number(parts[0]);
        const std::optional<int> m = Number(parts[1]);
        if (!h || !m || *h < 1 || *h > 12)
            return false;
        // On the 12-hour clock 12 stands for 0: "12:34AM" gives hour 0, "12:34PM" gives 12 and
        // "1:05PM" gives 13.
        hour = *h % 12 + addHours;
        minute = *m;
        return true;
    }
    const std::vector<std::string_view> parts = Split(text, ':');
    if (parts.size() < 2)
        return false;
    const std::optional<int> h = Number(parts[0]);
    const std::optional<int> m = Number(parts[1]);
    if (!h || !m)
        return false;
    // Seconds are ignored, and hours and minutes are not range-checked here; Key refuses something
    // like "25:00".
    hour = *h;
    minute = *m;
    return true;
}

// Two-digit years turn at 70: 69 becomes 2069 and 70 becomes 1970. Years from 100 up are taken as
// written.
int FullYear(int year) {
    if (year >= 100)
        return year;
    return year < 70 ? 2000 + year : 1900 + year;
}

} // namespace

std::optional<std::int64_t> ListingDateKey(std::string_view text, CalendarMonth today) {
    const std::vector<std::string_view> words = Split(text, ' ');
    int hour = 0;
    int minute = 0;
    if (words.size() == 3) { // UNIX: month, day, then a time or a year
        const std::optional<int> month = MonthOfName(words[0]);
        const std::optional<int> day = Number(words[1]);
        if (!month || !day)
            return std::nullopt;
        // The colon alone tells a time from a year. A date with a year gets midnight as its time.
        if (words[2].find(':') == std::string_view::npos) {
            const std::optional<int> year = Number(words[2]);
            return year ? Key(*year, *month, *day, 0, 0) : std::nullopt;
        }
        if (!ReadTime(words[2], hour, minute))
            return std::nullopt;
        // A month later than the current one must belong to last year: in March 2020, "Nov 5
        // 12:34" is read as 2019, while "Feb 5 12:34" is 2020.
        const int year = *month > today.month ? today.year - 1 : today.year;
        return Key(year, *month, *day, hour, minute);
    }
    if (words.size() != 2 || !ReadTime(words[1], hour, minute))
        return std::nullopt;
    const std::vector<std::string_view> date = Split(words[0], '-');
    if (date.size() != 3)
        return std::nullopt;
    // A month name in the middle marks the VMS style, so this comes before the middle part is read
    // as a number.
    if (const std::optional<int> month = MonthOfName(date[1])) { // VMS: day, month name, year
        const std::optional<int> day = Number(date[0]);
        const std::optional<int> year = Number(date[2]);
        return day && year ? Key(FullYear(*year), *month, *day, hour, minute) : std::nullopt;
    }
    const std::optional<int> first = Number(date[0]);
    const std::optional<int> second = Number(date[1]);
    const std::optional<int> third = Number(date[2]);
    if (!first || !second || !third)
        return std::nullopt;
    // Four characters in front mean year, month, day; otherwise the order is month, day, year.
    // "03-05-19" is therefore March 5, 2019.
    if (date[0].size() == 4) // 2019-03-05
        return Key(*first, *second, *third, hour, minute);
    return Key(FullYear(*third), *first, *second, hour, minute); // DOS: 03-05-19
}

} // namespace lumo
