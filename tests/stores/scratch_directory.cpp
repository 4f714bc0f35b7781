/*
 * Gives a test a directory of its own under the system's temporary path and deletes it when the
 * object goes, with helpers to read, write and search files by their raw bytes.
 */
#include "scratch_directory.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <stdlib.h>

namespace lumo::test {

ScratchDirectory::ScratchDirectory() {
    std::string name = (std::filesystem::temp_directory_path() / "lumoftp-test.XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and name
    // holds the real path only after the call.
    if (!::mkdtemp(name.data()))
        throw std::runtime_error("cannot make a scratch directory");
    path_ = name;
}

ScratchDirectory::~ScratchDirectory() {
    // A destructor must not throw, so errors are dropped. Owner rights are added back first,
    // because a directory that a test made read-only could not be emptied.
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::string ReadBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::vector<std::filesystem::path> FilesContaining(const std::filesystem::path& directory,
                                                   const std::string& needle) {
    std::vector<std::filesystem::path> found;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(directory, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_regular_file() && ReadBytes(it->path()).find(needle) != std::string::npos)
            found.push_back(it->path());
    }
    return found;
}

} // namespace lumo::test
