/*
 * Runs one child at a time. Spawn forks it as leader of its own process group, with output on a
 * pipe; Running, Stop and EndWith end by clearing pid_ and the pipe. A negative pid_ means no
 * child, so those calls then do nothing. The child is reaped only after its group has been killed,
 * because reaping first would free the id that the kill is aimed at.
 */
#include "tests/support/child_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lumo::test {

bool ChildProcess::Spawn(const std::vector<std::string>& argv, const std::string& stderrPath,
                         std::string* error) {
    Stop();
    // Everything the child needs is prepared before fork: after it only async-signal-safe calls are made.
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        *error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    UniqueFd readEnd(pipeFds[0]);
    UniqueFd writeEnd(pipeFds[1]);
    UniqueFd stderrFile(open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
    if (!stderrFile.Valid()) {
        *error = "cannot open " + stderrPath + ": " + std::strerror(errno);
        return false;
    }
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        *error = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    if (pid == 0) {
        // Done on both sides of the fork, since either process may run first.
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no death signal would come, so the child
        // leaves by itself.
        if (getppid() != parent)
            _exit(127);
        const int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, STDIN_FILENO);
        // The duplicates lack close-on-exec, so they survive execv while the originals close.
        dup2(writeEnd.Get(), STDOUT_FILENO);
        dup2(stderrFile.Get(), STDERR_FILENO);
        execv(args[0], args.data());
        _exit(127);
    }
    setpgid(pid, pid); // also from here, so the group exists before Stop can signal it
    pid_ = pid;
    stdout_ = std::move(readEnd);
    return true;
}

bool ChildProcess::Running() {
    if (pid_ < 0)
        return false;
    // Peek without reaping, so the group id cannot be reused before its helpers are killed.
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid != pid_)
        return true;
    Stop();
    return false;
}

std::optional<int> ChildProcess::EndWith(int signal, int timeoutMs) {
    if (pid_ < 0)
        return std::nullopt;
    // A pidfd turns readable when the process ends, which gives poll a bounded wait.
    UniqueFd ended(static_cast<int>(syscall(SYS_pidfd_open, pid_, 0)));
    kill(pid_, signal);
    pollfd watch{ended.Get(), POLLIN, 0};
    // Peek without reaping, as Running does, until the group is gone.
    siginfo_t info{};
    // Settled before the SIGKILL below, so a status caused by that kill is never returned as the
    // child's own ending.
    const bool exited = ended.Valid() && poll(&watch, 1, timeoutMs) == 1 &&
                        waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) == 0;
    kill(-pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    stdout_.Reset();
    if (!exited)
        return std::nullopt;
    return status;
}

void ChildProcess::Stop() {
    if (pid_ < 0)
        return;
    kill(-pid_, SIGKILL);
    int status;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    stdout_.Reset();
}

} // namespace lumo::test
