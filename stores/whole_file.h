// Reading a file whole, and replacing one whole so that a failure at any point leaves the old file as it was.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace lumo {

struct WholeFileRead {
    bool ok = true;
    std::string contents;
    std::string error;
};

// A missing file is no failure: it reads as empty.
WholeFileRead ReadWholeFile(const std::filesystem::path& file);

struct WholeFileWrite {
    bool ok = true;
    std::string error;
};

// Writes `contents` to a new file in the same directory, flushes it to the disk and renames it over `file`:
// a crash, a full disk or a failed write leaves either the old file or the new one, never a mix. The new file
// keeps the permissions of the one it replaces; a file that did not exist is made readable by its owner only.
WholeFileWrite ReplaceWholeFile(const std::filesystem::path& file, std::string_view contents);

} // namespace lumo
