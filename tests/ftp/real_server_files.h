// Local files for transfer tests: contents that show any misplaced byte, and comparisons that report
// where two files first differ. Sizes and offsets are 64-bit, so files over 2 GiB work.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumo::test {

// Bytes that differ from one offset to the next and from one seed to another.
std::string PatternBytes(std::int64_t size, std::uint32_t seed);

bool WriteWholeFile(const std::string& path, const std::string& bytes);
std::optional<std::string> ReadWholeFile(const std::string& path);
// -1 when the file does not exist.
std::int64_t FileSize(const std::string& path);
bool IsDirectory(const std::string& path);

// Empty when both files hold the same bytes; otherwise where and how they differ.
std::string CompareFiles(const std::string& expected, const std::string& actual);

// A file of the given size that costs almost no disk: holes, with a few bytes written at given offsets
// so that a copy shifted or cut anywhere near them shows.
struct SparseMarker {
    std::int64_t offset;
    std::string bytes;
};
bool MakeSparseFile(const std::string& path, std::int64_t size, const std::vector<SparseMarker>& markers);

} // namespace lumo::test
