// A fresh directory under $TMPDIR (or /tmp), removed with everything in it when the object goes.
#pragma once

#include <string>

namespace lumo::test {

class TempDir {
public:
    TempDir() = default;
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    bool Create(const std::string& prefix, std::string* error);
    // The canonical path, without a trailing "/"; empty before Create.
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

} // namespace lumo::test
