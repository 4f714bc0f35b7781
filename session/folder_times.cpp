/*
 * A folder's time moves from the queued map to the entered list once the folder is entered, and
 * Apply sets the times from that list, so a folder queued but never entered is left alone.
 */
#include "session/folder_times.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace lumo {

void FolderTimes::Queued(const std::string& localPath, std::optional<std::int64_t> time) {
    if (enabled_ && time)
        queued_[localPath] = *time;
}

void FolderTimes::Entered(const std::string& localPath) {
    const auto queued = queued_.find(localPath);
    if (queued == queued_.end())
        return;
    // The copy comes before the erase, which destroys the key and time it is made from.
    entered_.emplace_back(queued->first, queued->second);
    queued_.erase(queued);
}

std::vector<std::string> FolderTimes::Apply() {
    std::vector<std::string> failures;
    for (const auto& [path, time] : entered_) {
        // The first element is the access time, left as it is; the second is the modification
        // time, in whole seconds.
        const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(time), 0}};
        // A link that took the folder's place meanwhile gets the time itself; what it points to keeps its
        // own.
        if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
            failures.push_back("The folder " + path +
                               " keeps the time of its download: " + std::strerror(errno));
    }
    Clear();
    return failures;
}

void FolderTimes::Clear() {
    queued_.clear();
    entered_.clear();
}

} // namespace lumo
