// The local side of a transfer: one binary file with 64-bit offsets.
//
// "/dev/stdin" (for reading) and "/dev/stdout" (for writing) are the process's
// own standard streams as they stand, not opened anew: a standard output that
// appends to a file goes on appending, and is never emptied or repositioned.
//
// Reads and writes go through one fixed buffer, allocated when the file first
// opens and never per block, so the disk sees calls of a steady size whatever
// the network delivers. A download receives straight into the buffer's free
// room (WriteSpace, Commit) and an upload sends straight from its read-ahead
// (ReadAhead, Consume): no copy in between. Each whole piece of kWritePiece
// bytes is written as soon as it is complete, so a write error shows at the
// commit that completes a piece, or at Close.
//
// A regular file being written reserves its room on disk a stretch ahead of
// the writes, without changing its size, so the file system allocates a
// stretch at a time rather than block by block; Close gives back what was
// reserved past the end. The reserve is a hint: without it the writes go on.
#pragma once

#include "ftp/transfer_digest.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>

namespace lumo {

class LocalTransferFile {
public:
    // Larger writes save nothing measurable on the calls, and on some machines
    // make the page cache take large pages that are much slower to fill.
    static constexpr std::size_t kWritePiece = 64 * 1024;
    // The room WriteSpace always offers: what is left after the whole pieces
    // have been written is less than one piece.
    static constexpr std::size_t kLeastRoom = 256 * 1024;
    static constexpr std::size_t kBufferSize = kLeastRoom + kWritePiece;
    static constexpr std::int64_t kReserveStretch = 16 * 1024 * 1024;
    // Room is reserved only for a file that grows past this: the small files of a tree would each pay
    // for reserving a stretch and giving it back.
    static constexpr std::int64_t kReserveFrom = 1024 * 1024;

    LocalTransferFile() = default;
    LocalTransferFile(const LocalTransferFile&) = delete;
    LocalTransferFile& operator=(const LocalTransferFile&) = delete;
    ~LocalTransferFile();

    // For a download: opens or creates the file for writing without emptying it,
    // so a download the server refuses leaves an existing file whole. Readable
    // as well when asked, so a resume can read back the bytes it continues.
    bool OpenForWriting(const std::string& path, bool readable = false);
    // The same for the entry `name` inside an open directory, opened or created
    // there without following a link: a link in its place fails (ELOOP).
    bool OpenForWritingIn(int directory, const std::string& name, bool readable = false);
    // Empties the file, or cuts it at the given offset, and writes from there. A
    // file no longer than the offset (one just created) is left as it is.
    bool StartWritingAt(std::int64_t offset, bool truncate);
    // Whether OpenForWriting made the file (it did not exist before).
    bool Created() const { return created_; }

    // For an upload: opens an existing file for reading from the given offset.
    bool OpenForReading(const std::string& path);
    bool SeekForReading(std::int64_t offset);

    bool IsOpen() const { return descriptor_ >= 0; }
    // The size of a regular file; 0 for what has none (a pipe, a device).
    std::int64_t Size() const;
    bool IsRegularFile() const;

    // All or nothing: false when not every byte could be kept.
    bool Write(const void* bytes, std::size_t length);
    // The buffer's free room, at least kLeastRoom while the file is open for
    // writing (empty otherwise). Bytes placed there count only once committed.
    std::span<char> WriteSpace();
    // All or nothing, as Write: false when the buffer could not be written out.
    bool Commit(std::size_t length);

    // Up to length bytes; fewer only at the end of the file. -1 on a read error.
    std::int64_t Read(void* bytes, std::size_t length);
    // Reads exactly the bytes at the offset of a file opened readable, leaving
    // the position alone; false when they cannot all be read.
    bool ReadAt(std::int64_t offset, std::span<char> bytes);
    // The bytes read ahead and not yet consumed, reading on when none are left:
    // empty at the end of the file. False on a read error.
    bool ReadAhead(std::span<const char>& bytes);
    void Consume(std::size_t length);

    // A checksum of the bytes as they move: those committed (a download) or consumed (an upload) from now
    // on, after the file's first `existing` bytes, which are read for it here (the part a resume does not
    // move). False when those cannot be read; the checksum then stops.
    bool StartChecksum(ChecksumAlgorithm algorithm, std::int64_t existing = 0);
    // The checksum in lower-case hex once the bytes have moved; empty when none was started.
    std::string FinishChecksum() { return checksum_.Finish(); }

    // The file's modification time (seconds since 1970, UTC); none for what has none to keep (a pipe).
    std::optional<std::int64_t> ModificationTime() const;
    // Sets the modification time of the file last opened, also once it is closed: the entry in its
    // directory, never through a link there, or the path as given. The system's error, 0 on success.
    int SetModificationTime(std::int64_t seconds);

    // Flushes what is buffered; false when that failed.
    bool Close();
    // Closes and removes a file this object created.
    void Discard();

    // The system's reason for the last failure since the file was opened; empty for none.
    std::error_code LastError() const { return error_; }

private:
    bool OpenWritable(int directory, const std::string& name, int flags);
    bool Adopt(int descriptor, bool writing);
    bool Flush();
    bool WriteOut(std::size_t length);
    void ReserveFor(std::int64_t end);
    void ReleaseReserve();
    // Keeps the reason (an errno value) and returns false.
    bool Failed(int reason);

    int descriptor_ = -1;
    bool created_ = false;
    int directory_ = -1; // where a created file is removed by Discard: a directory, or AT_FDCWD
    std::string name_;
    bool standardStream_ = false;
    std::unique_ptr<char[]> buffer_;
    std::size_t buffered_ = 0;  // bytes waiting to be written, or bytes read ahead
    std::size_t readStart_ = 0; // next unread byte in the read-ahead
    bool writing_ = false;
    bool reserving_ = false;       // a regular file being written, whose file system reserves room
    std::int64_t position_ = 0;    // where the next write lands
    std::int64_t reservedEnd_ = 0; // room is reserved up to here
    std::error_code error_;
    TransferDigest checksum_;
};

} // namespace lumo
