/*
 * Holds one POSIX descriptor and does every read and write at an explicit offset, so calls share
 * no file position. Both Open calls first close what was open and clear the last error. A failing
 * system call goes through Failed, which turns errno into the text and the disk-full flag, so
 * nothing may change errno between the two.
 */
#include "sftp/sftp_local_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumo {

bool SftpLocalFile::OpenForWriting(const std::string& path) {
    Close();
    errorText_.clear();
    diskFull_ = false;
    // O_EXCL lets this open succeed only for a file that did not exist, which is how created_ is
    // known. An existing file falls through to the next open, which has no O_TRUNC.
    descriptor_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    created_ = descriptor_ >= 0;
    if (descriptor_ < 0 && errno == EEXIST)
        descriptor_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    // A device or a pipe may be written but not read.
    if (descriptor_ < 0 && (errno == EACCES || errno == EINVAL))
        descriptor_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    return descriptor_ >= 0 || Failed();
}

bool SftpLocalFile::OpenForReading(const std::string& path) {
    Close();
    errorText_.clear();
    diskFull_ = false;
    created_ = false;
    descriptor_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor_ < 0)
        return Failed();
    struct stat status {};
    if (::fstat(descriptor_, &status) == 0 && S_ISDIR(status.st_mode)) {
        Close();
        // Set after Close, since close may change errno and the calls before it succeeded.
        errno = EISDIR;
        return Failed();
    }
    return true;
}

std::int64_t SftpLocalFile::Size() const {
    struct stat status {};
    if (descriptor_ < 0 || ::fstat(descriptor_, &status) != 0)
        return -1;
    return S_ISREG(status.st_mode) ? status.st_size : 0;
}

bool SftpLocalFile::Truncate(std::int64_t length) {
    struct stat status {};
    // Devices and pipes have no length to cut.
    if (::fstat(descriptor_, &status) == 0 && !S_ISREG(status.st_mode))
        return true;
    return ::ftruncate(descriptor_, length) == 0 || Failed();
}

bool SftpLocalFile::WriteAt(std::int64_t offset, const char* bytes, std::size_t length) {
    while (length > 0) {
        const ssize_t written = ::pwrite(descriptor_, bytes, length, offset);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return Failed();
        // A partial write goes on where it stopped: 20000 of 32768 bytes written at offset 0 leave
        // 12768 for offset 20000.
        bytes += written;
        length -= static_cast<std::size_t>(written);
        offset += written;
    }
    return true;
}

std::int64_t SftpLocalFile::ReadAt(std::int64_t offset, char* bytes, std::size_t length) {
    std::size_t done = 0;
    while (done < length) {
        const ssize_t read = ::pread(descriptor_, bytes + done, length - done, offset + done);
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0) {
            Failed();
            return -1;
        }
        if (read == 0)
            break;
        done += static_cast<std::size_t>(read);
    }
    return static_cast<std::int64_t>(done);
}

bool SftpLocalFile::Close() {
    if (descriptor_ < 0)
        return true;
    const int result = ::close(descriptor_);
    // Given up even when close fails, so that a second Close does nothing.
    descriptor_ = -1;
    return result == 0 || (errno == EINTR) || Failed();
}

void SftpLocalFile::Discard(const std::string& path) {
    // Taken before Close, which resets descriptor_. A file closed earlier is therefore not
    // removed.
    const bool created = created_ && descriptor_ >= 0;
    Close();
    if (created)
        ::unlink(path.c_str());
}

bool SftpLocalFile::Failed() {
    // A write that moved nothing without saying why leaves errno as the last call set it.
    const int reason = errno == 0 ? EIO : errno;
    errorText_ = std::strerror(reason);
    diskFull_ = reason == ENOSPC || reason == EDQUOT;
    return false;
}

} // namespace lumo
