#include "stores/whole_file.h"

#include "base/fd_io.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace lumo {

namespace {

constexpr std::size_t kReadBlockSize = 64 * 1024;

std::string Describe(const std::string& what, const std::filesystem::path& file, int error) {
    return what + " \"" + file.string() + "\": " + std::system_category().message(error);
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int Get() const { return fd_; }
    // Closes now, so that a failure to close (the last chance for a write error to show) can be seen.
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

// A new file beside the target, removed again unless it was renamed into place.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::filesystem::path& target)
        : name_((target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string()),
          fd_(::mkostemp(name_.data(), O_CLOEXEC)), created_(fd_.Get() >= 0) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (created_ && !renamed_)
            ::unlink(name_.c_str());
    }
    bool Created() const { return created_; }
    Descriptor& File() { return fd_; }
    bool RenameTo(const std::filesystem::path& target) {
        renamed_ = ::rename(name_.c_str(), target.c_str()) == 0;
        return renamed_;
    }

private:
    std::string name_;
    Descriptor fd_;
    bool created_;
    bool renamed_ = false;
};

// Makes the rename itself durable. The file is already replaced when this runs, so a failure here is not
// reported as a failed save.
void SyncDirectory(const std::filesystem::path& directory) {
    Descriptor fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Get() >= 0)
        ::fsync(fd.Get());
}

std::filesystem::path DirectoryOf(const std::filesystem::path& file) {
    return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}

} // namespace

WholeFileRead ReadWholeFile(const std::filesystem::path& file, std::size_t maxSize) {
    WholeFileRead result;
    Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) {
        if (errno == ENOENT)
            return result;
        return {false, {}, Describe("Cannot open", file, errno)};
    }
    std::string block(kReadBlockSize, '\0');
    for (;;) {
        const ssize_t got = ReadSome(fd.Get(), block.data(), block.size());
        if (got < 0)
            return {false, {}, Describe("Cannot read", file, errno)};
        if (got == 0)
            return result;
        if (static_cast<std::size_t>(got) > maxSize - result.contents.size())
            return {false,
                    {},
                    "Cannot read \"" + file.string() + "\": larger than " + std::to_string(maxSize) +
                        " bytes"};
        result.contents.append(block.data(), static_cast<std::size_t>(got));
    }
}

WholeFileWrite ReplaceWholeFile(const std::filesystem::path& file, std::string_view contents,
                                NewFilePermissions permissions) {
    const std::filesystem::path target = DirectoryOf(file) / file.filename();
    TemporaryFile temporary(target);
    if (!temporary.Created())
        return {false, Describe("Cannot create a file beside", target, errno)};

    struct stat old {};
    if (permissions == NewFilePermissions::OwnerOnly) {
        if (::fchmod(temporary.File().Get(), S_IRUSR | S_IWUSR) != 0)
            return {false, Describe("Cannot restrict the permissions of", target, errno)};
    } else if (::stat(target.c_str(), &old) == 0 &&
               ::fchmod(temporary.File().Get(), old.st_mode & 07777) != 0) {
        return {false, Describe("Cannot keep the permissions of", target, errno)};
    }
    if (!WriteAll(temporary.File().Get(), contents) || ::fsync(temporary.File().Get()) != 0 ||
        !temporary.File().Close())
        return {false, Describe("Cannot write", target, errno)};
    if (!temporary.RenameTo(target))
        return {false, Describe("Cannot replace", target, errno)};
    SyncDirectory(DirectoryOf(target));
    return {};
}

} // namespace lumo
