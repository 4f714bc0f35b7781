#include "session/transfer_local_disk.h"

#include "session/transfer_paths.h"

#include <algorithm>
#include <dirent.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>

namespace lumo {

LocalEntryKind KindOfLocalEntry(const std::string& path) {
    struct stat own {};
    if (::lstat(path.c_str(), &own) != 0)
        return LocalEntryKind::Other;
    if (S_ISDIR(own.st_mode))
        return LocalEntryKind::Directory;
    if (S_ISREG(own.st_mode))
        return LocalEntryKind::File;
    struct stat target {};
    if (!S_ISLNK(own.st_mode) || ::stat(path.c_str(), &target) != 0)
        return LocalEntryKind::Other;
    if (S_ISDIR(target.st_mode))
        return LocalEntryKind::LinkToDirectory;
    return S_ISREG(target.st_mode) ? LocalEntryKind::File : LocalEntryKind::Other;
}

bool LocalFileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

void MakeLocalDirectories(const std::string& path) {
    std::error_code ignored;
    std::filesystem::create_directories(path, ignored);
}

bool ReadLocalDirectory(const std::string& path, std::vector<LocalEntry>* entries) {
    entries->clear();
    DIR* directory = ::opendir(path.c_str());
    if (!directory)
        return false;
    const std::string base = LocalBase(path);
    while (const dirent* entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        if (!IsDotEntry(name))
            entries->push_back({name, KindOfLocalEntry(base + name)});
    }
    ::closedir(directory);
    std::sort(entries->begin(), entries->end(),
              [](const LocalEntry& a, const LocalEntry& b) { return a.name < b.name; });
    return true;
}

} // namespace lumo
