// The time a listing's date text names, as a number that sorts as the times do, for the remote pane's
// Date column. Read: the UNIX style ("Mar  5 12:34" within the last half year, "Mar  5  2019" before),
// the DOS style ("03-05-19 12:34PM", "2019-03-05 13:00") and the VMS style ("5-MAR-2019 12:34:56").
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace lumo {

// `today` gives the year and month of a UNIX date without a year (it lies in the half year before).
struct CalendarMonth {
    int year = 1970;
    int month = 1; // 1 to 12
};

// Minutes since a fixed point, or none for a text in no style read here.
std::optional<std::int64_t> ListingDateKey(std::string_view text, CalendarMonth today);

} // namespace lumo
