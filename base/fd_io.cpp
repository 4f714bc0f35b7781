/*
 * Wraps read and write in loops, so that callers need not deal with interrupted calls or, in
 * WriteAll and ReadFully, with partial transfers. ReadFully is built on ReadSome and gets its
 * retry from there.
 */
#include "base/fd_io.h"

#include <cerrno>
#include <unistd.h>

namespace lumo {

bool WriteAll(int fd, const void* bytes, std::size_t length) {
    const char* data = static_cast<const char*>(bytes);
    while (length > 0) {
        const ssize_t written = ::write(fd, data, length);
        if (written < 0 && errno == EINTR)
            continue;
        // Zero counts as failure too: going round again without progress could loop forever.
        if (written <= 0)
            return false;
        data += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

ssize_t ReadSome(int fd, void* buffer, std::size_t capacity) {
    ssize_t got;
    do
        got = ::read(fd, buffer, capacity);
    while (got < 0 && errno == EINTR);
    return got;
}

ssize_t ReadFully(int fd, void* buffer, std::size_t length) {
    char* data = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < length) {
        const ssize_t got = ReadSome(fd, data + done, length - done);
        // The count so far is given up here, though those bytes are already in the buffer and
        // consumed from the descriptor.
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

} // namespace lumo
