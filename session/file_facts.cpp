/*
 * Local times are broken down in the local zone and packed into one sortable number, beside the
 * text shown for them.
 */
#include "session/file_facts.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace lumo {

// Every month counts as 31 days, so the order is right but differences are not durations: from 28
// February 2023 23:59 to 1 March 00:00 it grows by 4321, not 1.
std::int64_t CalendarMinute(int year, int month, int day, int hour, int minute) {
    return ((((static_cast<std::int64_t>(year) * 12 + (month - 1)) * 31 + (day - 1)) * 24 + hour) * 60) +
           minute;
}

FileFacts LocalTimeFacts(std::int64_t size, std::time_t modified) {
    FileFacts facts;
    facts.size = size;
    std::tm local{};
    // The size is still returned when the time cannot be converted.
    if (localtime_r(&modified, &local) == nullptr)
        return facts;
    facts.minute =
        CalendarMinute(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min);
    char text[32];
    if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local) != 0)
        facts.dateText = text;
    return facts;
}

FileFacts LocalFileFacts(int directoryFd, const std::string& name) {
    struct stat status {};
    if (fstatat(directoryFd, name.c_str(), &status, 0) != 0 || !S_ISREG(status.st_mode))
        return {};
    return LocalTimeFacts(static_cast<std::int64_t>(status.st_size), status.st_mtim.tv_sec);
}

} // namespace lumo
