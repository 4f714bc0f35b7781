// Local files for tests: contents that show any misplaced byte, whole reads and writes, and comparisons
// that report where two files first differ. Sizes and offsets are 64-bit, so files over 2 GiB work.
#pragma once

#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::test {

// Bytes that differ from one offset to the next and from one seed to another.
std::string PatternBytes(std::int64_t size, std::uint32_t seed);

// Replaces the file with `bytes`; false when that failed.
bool WriteWholeFile(const std::filesystem::path& path, std::string_view bytes);
// The file's bytes; nothing when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path);
// -1 when the file does not exist.
std::int64_t FileSize(const std::filesystem::path& path);
bool IsDirectory(const std::filesystem::path& path);
// The modification time in seconds since 1970 (UTC) of the entry itself (a link is not followed); -1 when
// it cannot be read.
std::int64_t ModificationTime(const std::filesystem::path& path);
bool SetModificationTime(const std::filesystem::path& path, std::int64_t seconds);

// Empty when both files hold the same bytes; otherwise where and how they differ.
std::string CompareFiles(const std::filesystem::path& expected, const std::filesystem::path& actual);

// Compares bytes without printing them (they are binary and can be large): on a mismatch, the sizes and
// where they first differ.
testing::AssertionResult SameBytes(const std::optional<std::string>& actual, std::string_view expected);

// Every regular file under `directory` whose bytes contain `needle`.
std::vector<std::filesystem::path> FilesContaining(const std::filesystem::path& directory,
                                                   std::string_view needle);

// A file of the given size that costs almost no disk: holes, with a few bytes written at given offsets
// so that a copy shifted or cut anywhere near them shows.
struct SparseMarker {
    std::int64_t offset;
    std::string bytes;
};
bool MakeSparseFile(const std::filesystem::path& path, std::int64_t size,
                    const std::vector<SparseMarker>& markers);

} // namespace lumo::test
