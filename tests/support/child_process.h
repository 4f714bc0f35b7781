// One child process for a test fixture: its own process group (so helpers it forks go with it), killed
// when the test process dies, and killed with its group when this object goes.
#pragma once

#include "tests/support/posix_socket.h"

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace lumo::test {

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess() { Stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Runs argv[0] (a full path) with standard output on a pipe (StdoutFd) and standard error appended
    // to `stderrPath`.
    bool Spawn(const std::vector<std::string>& argv, const std::string& stderrPath, std::string* error);
    bool Running();
    // Kills the whole process group and reaps the child.
    void Stop();
    // Sends `signal` to the child alone and waits up to `timeoutMs` for it to end; then stops the group as
    // Stop does. The child's wait status, none when it did not end in time.
    std::optional<int> EndWith(int signal, int timeoutMs);
    int StdoutFd() const { return stdout_.Get(); }

private:
    pid_t pid_ = -1;
    UniqueFd stdout_;
};

} // namespace lumo::test
