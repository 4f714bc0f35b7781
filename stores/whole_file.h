// Reading a file whole, and replacing one whole so that a failure at any point leaves the old file as it was.
#pragma once

#include <cstddef>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>

namespace lumo {

struct WholeFileRead {
    bool ok = true;
    std::string contents;
    std::string error;
};

// A missing file is no failure: it reads as empty. A file larger than `maxSize` is one, and is not read.
WholeFileRead ReadWholeFile(const std::filesystem::path& file,
                            std::size_t maxSize = std::numeric_limits<std::size_t>::max());

struct WholeFileWrite {
    bool ok = true;
    std::string error;
};

enum class NewFilePermissions {
    KeepTheOld, // those of the file replaced; readable and writable by its owner only when there was none
    OwnerOnly,  // readable and writable by its owner only, whatever the old file allowed
};

// Writes `contents` to a new file in the same directory, flushes it to the disk and renames it over `file`:
// a crash, a full disk or a failed write leaves either the old file or the new one, never a mix.
WholeFileWrite ReplaceWholeFile(const std::filesystem::path& file, std::string_view contents,
                                NewFilePermissions permissions = NewFilePermissions::KeepTheOld);

} // namespace lumo
