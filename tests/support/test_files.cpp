/*
 * Creates, reads, searches and compares files for tests, and reports failures through return
 * values. The writers return false and the size and time readers -1, so a test can assert on the
 * result directly. CompareFiles works in chunks and suits files too large for memory, while
 * SameBytes and FilesContaining work on whole contents held in memory.
 */
#include "tests/support/test_files.h"

#include "base/fd_io.h"

#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace lumo::test {

namespace {

constexpr std::size_t kCompareChunk = 1 << 20;

// Owns one descriptor and closes it on every return path. A failed open may be stored as it is:
// the negative value is kept for the caller to test and never closed.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

} // namespace

// The same seed gives the same bytes, and a longer result begins with the shorter one. The size
// must not be negative.
std::string PatternBytes(std::int64_t size, std::uint32_t seed) {
    std::string bytes(static_cast<std::size_t>(size), '\0');
    std::uint32_t state = seed * 2654435761u + 1u;
    for (char& c : bytes) {
        // Unsigned arithmetic wraps at 32 bits on purpose. The top byte is taken because the low
        // bits of such a generator repeat after a few steps. Seed 0 starts at state 1, the next
        // state is 1015568748, and its top byte is 60.
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

bool WriteWholeFile(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a write that fails only then still turns the result false. A
    // failed open also leaves the stream in a failed state.
    file.close();
    return static_cast<bool>(file);
}

std::optional<std::string> ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::ostringstream bytes;
    // An empty file inserts nothing, which marks this stream as failed, but str() still gives an
    // empty string: present, unlike the nullopt of a failed open.
    bytes << file.rdbuf();
    return bytes.str();
}

std::int64_t FileSize(const std::filesystem::path& path) {
    // stat follows links, so a link reports the size of its target.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return -1;
    return static_cast<std::int64_t>(info.st_size);
}

bool IsDirectory(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string CompareFiles(const std::filesystem::path& expected, const std::filesystem::path& actual) {
    const Descriptor a(::open(expected.c_str(), O_RDONLY | O_CLOEXEC));
    const Descriptor b(::open(actual.c_str(), O_RDONLY | O_CLOEXEC));
    if (a.Get() < 0)
        return "cannot open " + expected.string();
    if (b.Get() < 0)
        return "cannot open " + actual.string();
    // On the heap, because two 1 MiB buffers are a lot for a thread's stack.
    const auto left = std::make_unique<char[]>(kCompareChunk);
    const auto right = std::make_unique<char[]>(kCompareChunk);
    std::int64_t offset = 0;
    for (;;) {
        const std::int64_t gotLeft = ReadFully(a.Get(), left.get(), kCompareChunk);
        const std::int64_t gotRight = ReadFully(b.Get(), right.get(), kCompareChunk);
        if (gotLeft < 0 || gotRight < 0)
            return "read error at offset " + std::to_string(offset);
        // The shared part is compared before the lengths, so a differing byte is reported ahead of
        // a size difference. With the second chunk differing at index 10, the offset is 1048576 +
        // 10 = 1048586.
        const auto common = static_cast<std::size_t>(std::min(gotLeft, gotRight));
        if (std::memcmp(left.get(), right.get(), common) != 0) {
            std::size_t i = 0;
            while (left[i] == right[i])
                ++i;
            return "first difference at offset " + std::to_string(offset + static_cast<std::int64_t>(i));
        }
        // This relies on a short count meaning the end of that file.
        if (gotLeft != gotRight) {
            return "sizes differ: " + std::to_string(FileSize(expected)) + " expected, " +
                   std::to_string(FileSize(actual)) + " found";
        }
        // Both files ended together. Files of exactly 1 MiB get here in the second round.
        if (gotLeft == 0)
            return {};
        offset += gotLeft;
    }
}

testing::AssertionResult SameBytes(const std::optional<std::string>& actual, std::string_view expected) {
    if (!actual)
        return testing::AssertionFailure() << "no bytes where " << expected.size() << " were expected";
    if (*actual == expected)
        return testing::AssertionSuccess();
    // When one side is the start of the other, this ends at the shorter length: "abc" against
    // "abcd" gives 3.
    std::size_t first = 0;
    while (first < actual->size() && first < expected.size() && (*actual)[first] == expected[first])
        ++first;
    return testing::AssertionFailure() << actual->size() << " bytes where " << expected.size()
                                       << " were expected; first difference at " << first;
}

std::vector<std::filesystem::path> FilesContaining(const std::filesystem::path& directory,
                                                   std::string_view needle) {
    std::vector<std::filesystem::path> found;
    std::error_code error;
    // The error_code forms make a directory that cannot be read end the walk instead of throwing;
    // what was found until then is returned.
    for (auto it = std::filesystem::recursive_directory_iterator(directory, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_regular_file() && ReadWholeFile(it->path()).value_or("").find(needle) != std::string::npos)
            found.push_back(it->path());
    }
    return found;
}

bool MakeSparseFile(const std::filesystem::path& path, std::int64_t size,
                    const std::vector<SparseMarker>& markers) {
    const Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    // ftruncate extends the empty file with a hole that reads as zeros.
    if (fd.Get() < 0 || ::ftruncate(fd.Get(), size) != 0)
        return false;
    // A marker has to end within size, or the write makes the file longer: 4 bytes at offset 98
    // turn a size of 100 into 102.
    for (const SparseMarker& marker : markers) {
        const auto length = static_cast<std::size_t>(marker.bytes.size());
        if (::pwrite(fd.Get(), marker.bytes.data(), length, marker.offset) != static_cast<ssize_t>(length))
            return false;
    }
    return true;
}

std::int64_t ModificationTime(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return -1;
    return static_cast<std::int64_t>(info.st_mtim.tv_sec);
}

bool SetModificationTime(const std::filesystem::path& path, std::int64_t seconds) {
    // The first entry is the access time, the second the modification time; both are set. Links
    // are not followed, to match ModificationTime.
    const struct timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    return ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

} // namespace lumo::test
