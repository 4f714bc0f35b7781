/*
 * Moves bytes between one descriptor and one buffer, which holds output still to be written or
 * input read ahead, depending on writing_. Every open ends in Adopt, which resets that state, so
 * one object can serve file after file. A download opens, calls StartWritingAt, then repeats
 * WriteSpace and Commit, or Write; an upload opens, may seek, then repeats ReadAhead and Consume,
 * or Read. StartChecksum belongs after the open and before the first byte moves. Failures while
 * opening or moving bytes are kept by Failed until the next open.
 */
#include "ftp/local_transfer_file.h"

#include "base/fd_io.h"

#include <algorithm>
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
    // The duplicate lets Close treat a standard stream like any other file: it closes this
    // descriptor and leaves the process's own stream open.
    return ::fcntl(stream, F_DUPFD_CLOEXEC, 0);
}

} // namespace

LocalTransferFile::~LocalTransferFile() {
    // The result is lost here, so a caller that must know whether the last bytes were written
    // calls Close itself first.
    Close();
}

bool LocalTransferFile::Failed(int reason) {
    error_ = std::error_code(reason != 0 ? reason : kUnknownFailure, std::generic_category());
    return false;
}

bool LocalTransferFile::OpenForWriting(const std::string& path, bool readable) {
    // StartChecksum reads existing bytes through this same descriptor, which O_WRONLY would
    // refuse.
    return OpenWritable(AT_FDCWD, path, readable ? O_RDWR : O_WRONLY);
}

bool LocalTransferFile::OpenForWritingIn(int directory, const std::string& name, bool readable) {
    return OpenWritable(directory, name, (readable ? O_RDWR : O_WRONLY) | O_NOFOLLOW);
}

bool LocalTransferFile::OpenWritable(int directory, const std::string& name, int flags) {
    Close();
    error_.clear();
    created_ = false;
    // Only the number is kept: the caller's directory must stay open for as long as Discard or
    // SetModificationTime may be called.
    directory_ = directory;
    name_ = name;
    standardStream_ = directory == AT_FDCWD && name == kStandardOutput;
    if (standardStream_)
        return Adopt(DuplicateStream(STDOUT_FILENO), true);
    // Opening without O_CREAT first tells an existing file from a new one. O_EXCL then makes the
    // second call fail if the name has appeared in between, so created_ is true only for a file
    // made here, and Discard cannot remove another's.
    int descriptor = ::openat(directory, name.c_str(), flags | O_CLOEXEC);
    const bool missing = descriptor < 0 && errno == ENOENT;
    if (missing)
        descriptor = ::openat(directory, name.c_str(), flags | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    created_ = missing && descriptor >= 0;
    return Adopt(descriptor, true);
}

// Takes an opened file (or -1) as this transfer's; a directory is refused.
bool LocalTransferFile::Adopt(int descriptor, bool writing) {
    descriptor_ = descriptor;
    // Stays false until the file is accepted, so the Close for a refused directory flushes
    // nothing.
    writing_ = false;
    buffered_ = 0;
    readStart_ = 0;
    reserving_ = false;
    position_ = 0;
    reservedEnd_ = 0;
    if (descriptor_ < 0)
        return Failed(errno);
    struct stat info {};
    if (::fstat(descriptor_, &info) != 0 || S_ISDIR(info.st_mode)) {
        // Saved before Close, whose own system calls may change errno.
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
    // Only a file longer than the offset is cut: cutting one that is empty already (as a file made a
    // moment ago is) changes nothing, and on some file systems makes the close write the whole download
    // out again.
    if (truncate && regular && info.st_size > offset && ::ftruncate(descriptor_, offset) != 0)
        return Failed(errno);
    // A pipe or terminal cannot seek and is written from where it stands; for a regular file a
    // failed seek would put the bytes in the wrong place.
    if (::lseek(descriptor_, offset, SEEK_SET) < 0 && regular)
        return Failed(errno);
    reserving_ = regular;
    position_ = offset;
    reservedEnd_ = 0;
    return true;
}

bool LocalTransferFile::OpenForReading(const std::string& path) {
    Close();
    error_.clear();
    created_ = false;
    directory_ = AT_FDCWD;
    name_ = path;
    standardStream_ = path == kStandardInput;
    return Adopt(standardStream_ ? DuplicateStream(STDIN_FILENO) : ::open(path.c_str(), O_RDONLY | O_CLOEXEC),
                 false);
}

bool LocalTransferFile::SeekForReading(std::int64_t offset) {
    // Equal marks mean an empty read-ahead, so the next ReadAhead reads from the new offset
    // instead of handing out old bytes.
    buffered_ = 0;
    readStart_ = 0;
    return ::lseek(descriptor_, offset, SEEK_SET) >= 0 || Failed(errno);
}

std::int64_t LocalTransferFile::Size() const {
    struct stat info {};
    if (descriptor_ < 0 || ::fstat(descriptor_, &info) != 0)
        return 0;
    // Bytes still in the buffer are not in st_size yet: 131072 on disk and 18928 waiting give
    // 150000.
    return static_cast<std::int64_t>(info.st_size) + (writing_ ? static_cast<std::int64_t>(buffered_) : 0);
}

bool LocalTransferFile::IsRegularFile() const {
    struct stat info {};
    return descriptor_ >= 0 && ::fstat(descriptor_, &info) == 0 && S_ISREG(info.st_mode);
}

bool LocalTransferFile::Write(const void* bytes, std::size_t length) {
    if (descriptor_ < 0 || !writing_)
        return false;
    const char* in = static_cast<const char*>(bytes);
    while (length > 0) {
        // With an empty buffer, 600000 bytes go in two rounds: 327680 are taken and written as
        // five pieces, then 272320, of which four pieces are written and 10176 stay buffered.
        const std::span<char> room = WriteSpace();
        const std::size_t take = std::min(length, room.size());
        std::memcpy(room.data(), in, take);
        if (!Commit(take))
            return false;
        in += take;
        length -= take;
    }
    return true;
}

std::span<char> LocalTransferFile::WriteSpace() {
    if (descriptor_ < 0 || !writing_)
        return {};
    return {buffer_.get() + buffered_, kBufferSize - buffered_};
}

bool LocalTransferFile::Commit(std::size_t length) {
    if (descriptor_ < 0 || !writing_)
        return false;
    // Must come before WriteOut, which moves the remaining bytes to the start of the buffer. The
    // length must fit the room WriteSpace returned.
    checksum_.Add({buffer_.get() + buffered_, length});
    buffered_ += length;
    // The division rounds down to whole pieces: with 150000 bytes buffered, 131072 are written and
    // 18928 wait.
    return buffered_ < kWritePiece || WriteOut(buffered_ / kWritePiece * kWritePiece);
}

bool LocalTransferFile::Flush() {
    return WriteOut(buffered_);
}

// Writes the first length bytes of the buffer, a piece at a time, and moves the rest to its start. After a
// failure everything buffered is dropped: nothing may land in the file behind a gap.
bool LocalTransferFile::WriteOut(std::size_t length) {
    ReserveFor(position_ + static_cast<std::int64_t>(length));
    // Cleared after ReserveFor, whose fallocate may leave an error behind; a failed write that
    // sets no errno is then reported as EIO, not as a stale reason.
    errno = 0;
    for (std::size_t done = 0; done < length; done += kWritePiece) {
        const std::size_t piece = std::min(kWritePiece, length - done);
        if (!WriteAll(descriptor_, buffer_.get() + done, piece)) {
            buffered_ = 0;
            return Failed(errno);
        }
        position_ += static_cast<std::int64_t>(piece);
    }
    buffered_ -= length;
    std::memmove(buffer_.get(), buffer_.get() + length, buffered_);
    return true;
}

std::int64_t LocalTransferFile::Read(void* bytes, std::size_t length) {
    char* out = static_cast<char*>(bytes);
    std::size_t copied = 0;
    std::span<const char> ahead;
    while (copied < length) {
        // An error gives -1 even when earlier rounds copied bytes, and those stay consumed.
        if (!ReadAhead(ahead))
            return -1;
        if (ahead.empty())
            break;
        const std::size_t take = std::min(length - copied, ahead.size());
        std::memcpy(out + copied, ahead.data(), take);
        Consume(take);
        copied += take;
    }
    return static_cast<std::int64_t>(copied);
}

bool LocalTransferFile::ReadAt(std::int64_t offset, std::span<char> bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t got = ::pread(descriptor_, bytes.data() + done, bytes.size() - done,
                                    static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means the file ended before the span was full, which counts as a failure here.
        if (got <= 0)
            return Failed(got < 0 ? errno : kUnknownFailure);
        done += static_cast<std::size_t>(got);
    }
    return true;
}

bool LocalTransferFile::ReadAhead(std::span<const char>& bytes) {
    bytes = {};
    if (descriptor_ < 0 || writing_)
        return false;
    // Reads only once everything is consumed, so a call repeated without Consume returns the same
    // bytes. A refill overwrites the buffer, and with it any span returned earlier.
    if (readStart_ == buffered_) {
        const ssize_t got = ReadSome(descriptor_, buffer_.get(), kBufferSize);
        if (got < 0)
            return Failed(errno);
        buffered_ = static_cast<std::size_t>(got);
        readStart_ = 0;
    }
    bytes = {buffer_.get() + readStart_, buffered_ - readStart_};
    return true;
}

void LocalTransferFile::Consume(std::size_t length) {
    const std::size_t consumed = std::min(length, buffered_ - readStart_);
    checksum_.Add({buffer_.get() + readStart_, consumed});
    readStart_ += consumed;
}

// The bytes already there go through the buffer, which holds nothing yet: no byte has moved.
bool LocalTransferFile::StartChecksum(ChecksumAlgorithm algorithm, std::int64_t existing) {
    checksum_.Start(algorithm);
    for (std::int64_t done = 0; done < existing;) {
        // The buffer serves as scratch space: 700000 existing bytes pass through as 327680, 327680
        // and 44640. ReadAt leaves the file position where the transfer will start.
        const auto length = static_cast<std::size_t>(
            std::min<std::int64_t>(existing - done, static_cast<std::int64_t>(kBufferSize)));
        if (buffered_ != 0 || !ReadAt(done, {buffer_.get(), length})) {
            checksum_.Stop();
            return false;
        }
        checksum_.Add({buffer_.get(), length});
        done += static_cast<std::int64_t>(length);
    }
    return true;
}

std::optional<std::int64_t> LocalTransferFile::ModificationTime() const {
    struct stat info {};
    if (descriptor_ < 0 || standardStream_ || ::fstat(descriptor_, &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return static_cast<std::int64_t>(info.st_mtim.tv_sec);
}

int LocalTransferFile::SetModificationTime(std::int64_t seconds) {
    if (standardStream_ || name_.empty())
        return EINVAL;
    // Only the modification time is set; UTIME_OMIT keeps the access time. Call this after Close,
    // since bytes flushed later would change the time again.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
    const int flags = directory_ == AT_FDCWD ? 0 : AT_SYMLINK_NOFOLLOW;
    return ::utimensat(directory_, name_.c_str(), times, flags) == 0 ? 0 : errno;
}

// A hint: where the file system cannot reserve, the writes simply go on without.
void LocalTransferFile::ReserveFor(std::int64_t end) {
    if (!reserving_ || end <= reservedEnd_ || end <= kReserveFrom)
        return;
    // Continues where the last stretch ended. A first write from 1048576 to 1114112 reserves up to
    // 17891328, and nothing more is reserved until a write ends past that.
    const std::int64_t from = std::max(position_, reservedEnd_);
    const std::int64_t to = end + kReserveStretch;
    if (::fallocate(descriptor_, FALLOC_FL_KEEP_SIZE, from, to - from) != 0) {
        reserving_ = false;
        return;
    }
    reservedEnd_ = to;
}

// Cutting the file at its own size keeps every byte and gives back the room reserved past its end.
void LocalTransferFile::ReleaseReserve() {
    struct stat info {};
    if (reservedEnd_ > 0 && ::fstat(descriptor_, &info) == 0 && info.st_size < reservedEnd_)
        ::ftruncate(descriptor_, info.st_size);
    reservedEnd_ = 0;
    reserving_ = false;
}

bool LocalTransferFile::Close() {
    if (descriptor_ < 0)
        return true;
    bool ok = !writing_ || Flush();
    // After the flush, so that the size used for the cut includes the last bytes, and while the
    // descriptor is still open.
    ReleaseReserve();
    // A failed flush keeps its reason; an error from close is recorded only when the flush went
    // well.
    if (::close(descriptor_) != 0 && ok)
        ok = Failed(errno);
    descriptor_ = -1;
    writing_ = false;
    return ok;
}

void LocalTransferFile::Discard() {
    // created_ outlives Close, so a file already closed is removed too; clearing it afterwards
    // makes a second call harmless.
    const bool remove = created_;
    Close();
    if (remove)
        ::unlinkat(directory_, name_.c_str(), 0);
    created_ = false;
}

} // namespace lumo
