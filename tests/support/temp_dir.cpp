/*
 * Makes a uniquely named directory for a test and deletes it with its contents in the destructor,
 * path_ being the only state.
 */
#include "tests/support/temp_dir.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <stdlib.h>
#include <vector>

namespace lumo::test {

TempDir::TempDir(const std::string& prefix) {
    std::string error;
    if (!Create(prefix, &error))
        throw std::runtime_error(error);
}

TempDir::~TempDir() {
    if (path_.empty())
        return;
    std::error_code ignored;
    // A test may have taken the write right away to see a save fail.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    std::filesystem::remove_all(path_, ignored);
}

bool TempDir::Create(const std::string& prefix, std::string* error) {
    std::error_code failure;
    const std::filesystem::path base = std::filesystem::temp_directory_path(failure);
    std::string pattern = (failure ? std::filesystem::path("/tmp") : base).string() + "/" + prefix + "XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable, null-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) {
        *error = "mkdtemp " + pattern + ": " + std::strerror(errno);
        return false;
    }
    // Resolves links in the temporary path, so that tests can compare Path() with resolved paths.
    path_ = std::filesystem::canonical(buffer.data(), failure).string();
    if (failure) {
        // The directory exists already; keeping its plain path lets the destructor remove it.
        path_ = buffer.data();
        *error = "canonical " + path_ + ": " + failure.message();
        return false;
    }
    return true;
}

} // namespace lumo::test
