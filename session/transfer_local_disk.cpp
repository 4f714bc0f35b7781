/*
 * Examines local entries by path and, through LocalFolder, by name relative to an open directory.
 * Working from the descriptor keeps those operations in the folder that was opened, even if its
 * path is later renamed or replaced. Open gives the first folder and EnterOrMake goes down one
 * level at a time; on failure both set the error and return a folder whose descriptor is negative.
 * A LocalFolder owns its descriptor: a move hands it over and the destructor closes it.
 */
#include "session/transfer_local_disk.h"

#include "session/transfer_paths.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace lumo {

LocalEntryKind KindOfLocalEntry(const std::string& path) {
    struct stat own {};
    if (::lstat(path.c_str(), &own) != 0)
        return LocalEntryKind::Other;
    if (S_ISDIR(own.st_mode))
        return LocalEntryKind::Directory;
    if (S_ISREG(own.st_mode))
        return LocalEntryKind::File;
    // Only links get past this point. A link to a file counts as a file, one to a directory has
    // its own kind, and one whose target cannot be reached is Other.
    struct stat target {};
    if (!S_ISLNK(own.st_mode) || ::stat(path.c_str(), &target) != 0)
        return LocalEntryKind::Other;
    if (S_ISDIR(target.st_mode))
        return LocalEntryKind::LinkToDirectory;
    return S_ISREG(target.st_mode) ? LocalEntryKind::File : LocalEntryKind::Other;
}

bool LocalFileExists(const std::string& path) {
    struct stat info {};
    // Follows links, so a dangling one counts as absent, while anything reachable that is not a
    // directory counts as a file.
    return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

LocalFolder::LocalFolder(LocalFolder&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), path_(std::move(other.path_)) {}

LocalFolder& LocalFolder::operator=(LocalFolder&& other) noexcept {
    // Without this check a self-move would close the descriptor and then keep its number.
    if (this != &other) {
        if (descriptor_ >= 0)
            ::close(descriptor_);
        descriptor_ = std::exchange(other.descriptor_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

LocalFolder::~LocalFolder() {
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

LocalFolder LocalFolder::Open(const std::string& path, int* error) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    *error = descriptor < 0 ? errno : 0;
    return LocalFolder(descriptor, path);
}

LocalFolder LocalFolder::EnterOrMake(const std::string& name, int* error) const {
    // An existing entry is no error yet: the open below decides whether it can be entered, and its
    // flags make it fail on a file or a link of that name.
    if (::mkdirat(descriptor_, name.c_str(), 0777) != 0 && errno != EEXIST) {
        *error = errno;
        return {};
    }
    const int descriptor =
        ::openat(descriptor_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    *error = descriptor < 0 ? errno : 0;
    return LocalFolder(descriptor, PathOf(name));
}

std::string LocalFolder::PathOf(const std::string& name) const {
    return LocalBase(path_) + name;
}

LocalTarget LocalFolder::Look(const std::string& name) const {
    struct stat info {};
    // Any failure here, not just a missing entry, gives the default LocalTarget.
    if (::fstatat(descriptor_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return {};
    if (S_ISREG(info.st_mode))
        return {LocalTarget::Kind::File, {}};
    if (S_ISDIR(info.st_mode))
        return {LocalTarget::Kind::Directory, {}};
    if (!S_ISLNK(info.st_mode))
        return {LocalTarget::Kind::Other, {}};
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlinkat(descriptor_, name.c_str(), target.data(), target.size());
    // readlinkat writes no terminating zero, so its length sets the string's size; a failed read
    // leaves the target empty.
    target.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return {LocalTarget::Kind::Link, target};
}

int LocalFolder::Rename(const std::string& from, const std::string& to) const {
    return ::renameat(descriptor_, from.c_str(), descriptor_, to.c_str()) == 0 ? 0 : errno;
}

int LocalFolder::Remove(const std::string& name) const {
    // An entry already gone counts as removed. With flags 0 a directory is refused.
    return ::unlinkat(descriptor_, name.c_str(), 0) == 0 || errno == ENOENT ? 0 : errno;
}

bool ReadLocalDirectory(const std::string& path, std::vector<LocalEntry>* entries) {
    entries->clear();
    DIR* directory = ::opendir(path.c_str());
    if (!directory)
        return false;
    const std::string base = LocalBase(path);
    while (const dirent* entry = ::readdir(directory)) {
        // Copied, because the next readdir may overwrite the entry.
        const std::string name = entry->d_name;
        if (!IsDotEntry(name))
            entries->push_back({name, KindOfLocalEntry(base + name)});
    }
    ::closedir(directory);
    // readdir promises no order, so sorting by name makes the result repeatable.
    std::sort(entries->begin(), entries->end(),
              [](const LocalEntry& a, const LocalEntry& b) { return a.name < b.name; });
    return true;
}

} // namespace lumo
