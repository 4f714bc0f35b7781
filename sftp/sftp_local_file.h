// The local side of an SFTP transfer: one binary file written or read at 64-bit offsets, straight from and
// into the connection's buffers (no buffer of its own, no allocation per block). A download's file is
// opened without being emptied, so a download the server refuses leaves an existing file whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace lumo {

class SftpLocalFile {
public:
    SftpLocalFile() = default;
    SftpLocalFile(const SftpLocalFile&) = delete;
    SftpLocalFile& operator=(const SftpLocalFile&) = delete;
    ~SftpLocalFile() { Close(); }

    // For a download: opens or creates the file for writing (and reading, for a resume's overlap), as it is.
    bool OpenForWriting(const std::string& path);
    // Whether OpenForWriting made the file (it did not exist before).
    bool Created() const { return created_; }
    // For an upload: opens an existing file for reading.
    bool OpenForReading(const std::string& path);
    bool IsOpen() const { return descriptor_ >= 0; }
    // -1 when it cannot be told.
    std::int64_t Size() const;
    // Cuts the file at `length` (0 empties it).
    bool Truncate(std::int64_t length);
    // All or nothing: false when not every byte could be written.
    bool WriteAt(std::int64_t offset, const char* bytes, std::size_t length);
    // Up to `length` bytes; fewer only at the end of the file. -1 on a read error.
    std::int64_t ReadAt(std::int64_t offset, char* bytes, std::size_t length);
    // False when the close reported a failure (a delayed write error).
    bool Close();
    // Closes the file and removes it, if this object made it.
    void Discard(const std::string& path);

    // The system's words for the last failure ("No space left on device"); whether that was a full disk.
    const std::string& ErrorText() const { return errorText_; }
    bool DiskFull() const { return diskFull_; }

private:
    bool Failed();

    int descriptor_ = -1;
    bool created_ = false;
    std::string errorText_;
    bool diskFull_ = false;
};

} // namespace lumo
