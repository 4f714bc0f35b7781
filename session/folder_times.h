// The modification times of the folders a download set fills, as the server's listing gave them. Every
// entry made in a folder changes its time, and a tree goes breadth first (a folder's subfolders are made
// after the folders beside it), so the times wait for the end of the set, when every folder holds all it
// gets. A time that cannot be set is a line in the log, never a failure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace lumo {

class FolderTimes {
public:
    // Off (the default), nothing is noted and nothing set.
    void SetEnabled(bool enabled) { enabled_ = enabled; }

    // A folder of the set is queued with the time its parent's listing gave (seconds since 1970 in UTC;
    // none where the listing gave no exact time, and then the folder keeps the time it gets).
    void Queued(const std::string& localPath, std::optional<std::int64_t> time);
    // The queued folder is entered (made where it was missing) to be filled.
    void Entered(const std::string& localPath);
    // The set has ended: the folders entered get their times. Returns a log line for each time that could
    // not be set. Everything noted is forgotten.
    std::vector<std::string> Apply();
    // Forgets everything noted, setting nothing (a set that ended with the connection).
    void Clear();

private:
    bool enabled_ = false;
    std::unordered_map<std::string, std::int64_t> queued_;
    std::vector<std::pair<std::string, std::int64_t>> entered_;
};

} // namespace lumo
