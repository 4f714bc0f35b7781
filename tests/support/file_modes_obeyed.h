// For tests of a folder or file the user may not write: a process with the right to override file modes
// (root, as in many containers) would write anyway. While this object lives, the calling thread gives up that
// right and obeys the modes like any user; the destructor takes it back. Capabilities belong to a thread, so
// make the object on the thread that does the file work.
#pragma once

#include <cstdint>

namespace lumo::test {

class FileModesObeyed {
public:
    FileModesObeyed();
    ~FileModesObeyed();
    FileModesObeyed(const FileModesObeyed&) = delete;
    FileModesObeyed& operator=(const FileModesObeyed&) = delete;

private:
    std::uint32_t droppedLow_ = 0; // the effective capabilities given up, to take back
};

} // namespace lumo::test
