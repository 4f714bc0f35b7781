// A fresh directory under $TMPDIR (or /tmp) for one test or one fixture, removed with everything in it when
// the object goes.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace lumo::test {

class TempDir {
public:
    // Create() makes the directory later, for fixtures that report a failure themselves.
    TempDir() = default;
    // Makes the directory at once; throws std::runtime_error when it cannot, which fails the test.
    explicit TempDir(const std::string& prefix);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    bool Create(const std::string& prefix, std::string* error);
    // The canonical path, without a trailing "/"; empty before Create.
    const std::string& Path() const { return path_; }
    // A name inside the directory.
    std::filesystem::path Join(std::string_view name) const { return std::filesystem::path(path_) / name; }

private:
    std::string path_;
};

} // namespace lumo::test
