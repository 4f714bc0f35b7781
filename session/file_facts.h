// What the overwrite question shows of a file and compares: its size and its modification time. A remote
// file's are its listing's; a local file's come from the file system. A listing names a time on the
// server's clock, in no known zone, so times are compared as wall-clock minutes: a local time is read in
// the local zone, as a listing's is read as it stands.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace lumo {

struct FileFacts {
    std::optional<std::int64_t> size;
    std::optional<std::int64_t> minute; // CalendarMinute of the modification time
    std::string dateText;               // the time as shown; empty where it is unknown

    bool operator==(const FileFacts&) const = default;
};

// A number that sorts as wall-clock times do, to the minute, numbered as the remote pane's date key
// numbers a listing's time. The fields are not checked.
std::int64_t CalendarMinute(int year, int month, int day, int hour, int minute);

// The facts of a local time, read in the local zone.
FileFacts LocalTimeFacts(std::int64_t size, std::time_t modified);

// The facts of the file at `name` relative to the directory `directoryFd` (AT_FDCWD for a path), links
// followed; nothing where it cannot be read.
FileFacts LocalFileFacts(int directoryFd, const std::string& name);

} // namespace lumo
