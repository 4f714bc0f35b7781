#include "ftp/local_transfer_file.h"

#include "base/fd_io.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumo {
namespace {

constexpr const char* kStandardInput = "/dev/stdin";
constexpr const char* kStandardOutput = "/dev/stdout";

// The reason of a failure that left errno unset (a write that moved nothing).
constexpr int kUnknownFailure = EIO;

// A descriptor of its own for a standard stream, sharing the stream's position and flags.
int DuplicateStream(int stream) {
    return ::fcntl(stream, F_DUPFD_CLOEXEC, 0);
}

} // namespace

LocalTransferFile::~LocalTransferFile() {
    Close();
}

bool LocalTransferFile::Failed(int reason) {
    error_ = std::error_code(reason != 0 ? reason : kUnknownFailure, std::generic_category());
    return false;
}

bool LocalTransferFile::OpenForWriting(const std::string& path) {
    Close();
    error_.clear();
    created_ = false;
    standardStream_ = path == kStandardOutput;
    if (standardStream_)
        return Adopt(DuplicateStream(STDOUT_FILENO), true);
    int descriptor = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    const bool missing = descriptor < 0 && errno == ENOENT;
    if (missing)
        descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    created_ = missing && descriptor >= 0;
    return Adopt(descriptor, true);
}

// Takes an opened file (or -1) as this transfer's; a directory is refused.
bool LocalTransferFile::Adopt(int descriptor, bool writing) {
    descriptor_ = descriptor;
    writing_ = false;
    buffered_ = 0;
    readStart_ = 0;
    if (descriptor_ < 0)
        return Failed(errno);
    struct stat info {};
    if (::fstat(descriptor_, &info) != 0 || S_ISDIR(info.st_mode)) {
        const int reason = S_ISDIR(info.st_mode) ? EISDIR : errno;
        Close();
        return Failed(reason);
    }
    writing_ = writing;
    if (!buffer_)
        buffer_ = std::make_unique<char[]>(kBufferSize);
    return true;
}

bool LocalTransferFile::StartWritingAt(std::int64_t offset, bool truncate) {
    if (descriptor_ < 0)
        return false;
    if (standardStream_)
        return true;
    // Regular files only: devices such as /dev/full cannot be cut.
    struct stat info {};
    const bool regular = ::fstat(descriptor_, &info) == 0 && S_ISREG(info.st_mode);
    if (truncate && regular && ::ftruncate(descriptor_, offset) != 0)
        return Failed(errno);
    if (::lseek(descriptor_, offset, SEEK_SET) < 0 && regular)
        return Failed(errno);
    return true;
}

bool LocalTransferFile::OpenForReading(const std::string& path) {
    Close();
    error_.clear();
    created_ = false;
    standardStream_ = path == kStandardInput;
    return Adopt(standardStream_ ? DuplicateStream(STDIN_FILENO) : ::open(path.c_str(), O_RDONLY | O_CLOEXEC),
                 false);
}

bool LocalTransferFile::SeekForReading(std::int64_t offset) {
    buffered_ = 0;
    readStart_ = 0;
    return ::lseek(descriptor_, offset, SEEK_SET) >= 0 || Failed(errno);
}

std::int64_t LocalTransferFile::Size() const {
    struct stat info {};
    if (descriptor_ < 0 || ::fstat(descriptor_, &info) != 0)
        return 0;
    return static_cast<std::int64_t>(info.st_size) + (writing_ ? static_cast<std::int64_t>(buffered_) : 0);
}

bool LocalTransferFile::IsRegularFile() const {
    struct stat info {};
    return descriptor_ >= 0 && ::fstat(descriptor_, &info) == 0 && S_ISREG(info.st_mode);
}

bool LocalTransferFile::Write(const void* bytes, std::size_t length) {
    if (descriptor_ < 0)
        return false;
    if (buffered_ + length > kBufferSize && !Flush())
        return false;
    if (length > kBufferSize) {
        errno = 0;
        return WriteAll(descriptor_, bytes, length) || Failed(errno);
    }
    std::memcpy(buffer_.get() + buffered_, bytes, length);
    buffered_ += length;
    return true;
}

bool LocalTransferFile::Flush() {
    errno = 0;
    const bool written = WriteAll(descriptor_, buffer_.get(), buffered_);
    buffered_ = 0;
    return written || Failed(errno);
}

std::int64_t LocalTransferFile::Read(void* bytes, std::size_t length) {
    if (descriptor_ < 0)
        return -1;
    char* out = static_cast<char*>(bytes);
    std::size_t copied = 0;
    while (copied < length) {
        if (readStart_ == buffered_) {
            const ssize_t got = ReadSome(descriptor_, buffer_.get(), kBufferSize);
            if (got < 0) {
                Failed(errno);
                return -1;
            }
            if (got == 0)
                break;
            buffered_ = static_cast<std::size_t>(got);
            readStart_ = 0;
        }
        const std::size_t take = std::min(length - copied, buffered_ - readStart_);
        std::memcpy(out + copied, buffer_.get() + readStart_, take);
        readStart_ += take;
        copied += take;
    }
    return static_cast<std::int64_t>(copied);
}

bool LocalTransferFile::Close() {
    if (descriptor_ < 0)
        return true;
    bool ok = !writing_ || Flush();
    if (::close(descriptor_) != 0 && ok)
        ok = Failed(errno);
    descriptor_ = -1;
    writing_ = false;
    return ok;
}

void LocalTransferFile::Discard(const std::string& path) {
    const bool remove = created_;
    Close();
    if (remove)
        ::unlink(path.c_str());
    created_ = false;
}

} // namespace lumo
