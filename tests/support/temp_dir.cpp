#include "tests/support/temp_dir.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace lumo::test {

TempDir::~TempDir() {
    if (path_.empty())
        return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

bool TempDir::Create(const std::string& prefix, std::string* error) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) {
        *error = "mkdtemp " + pattern + ": " + std::strerror(errno);
        return false;
    }
    std::error_code failure;
    path_ = std::filesystem::canonical(buffer.data(), failure).string();
    if (failure) {
        path_ = buffer.data();
        *error = "canonical " + path_ + ": " + failure.message();
        return false;
    }
    return true;
}

} // namespace lumo::test
