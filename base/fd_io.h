// Reads and writes on a file descriptor with one rule for signals: a call that a signal interrupted before
// it moved a byte (EINTR) is made again. Every other failure is left to the caller, with errno as the call
// set it.
#pragma once

#include <cstddef>
#include <string_view>
#include <sys/types.h>

namespace lumo {

// Writes every byte; false at the first failure, or when a write moves nothing.
bool WriteAll(int fd, const void* bytes, std::size_t length);
inline bool WriteAll(int fd, std::string_view bytes) {
    return WriteAll(fd, bytes.data(), bytes.size());
}

// One read of up to `capacity` bytes: the count, 0 at the end of the file, -1 on failure.
ssize_t ReadSome(int fd, void* buffer, std::size_t capacity);

// Reads until `length` bytes are in or the file ends: the count, fewer only at the end, -1 on failure.
ssize_t ReadFully(int fd, void* buffer, std::size_t length);

} // namespace lumo
