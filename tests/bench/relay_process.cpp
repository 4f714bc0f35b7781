#include "tests/bench/relay_process.h"

#include "base/decimal.h"
#include "tests/support/test_files.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lumo::test {
namespace {

constexpr int kStartTimeoutMs = 10000;

// The first line the relay prints, without its end; none if it ends or waits too long first.
std::optional<std::string> FirstLine(int fd) {
    std::string line;
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, kStartTimeoutMs) != 1)
            return std::nullopt;
        char c = 0;
        const ssize_t got = read(fd, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return std::nullopt;
        if (c == '\n')
            return line;
        line += c;
    }
}

} // namespace

RelayProcess::~RelayProcess() {
    if (pid_ >= 0)
        Stop(SIGKILL, kStartTimeoutMs);
}

bool RelayProcess::Start(const std::vector<std::string>& args, std::string* error) {
    if (!dir_.Create("lumo-relay-", error))
        return false;
    std::vector<std::string> argv = {LUMO_LATENCY_RELAY};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (std::string& arg : argv)
        raw.push_back(arg.data());
    raw.push_back(nullptr);
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        *error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    UniqueFd readEnd(pipeFds[0]);
    UniqueFd writeEnd(pipeFds[1]);
    UniqueFd errors(open(dir_.Join("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        *error = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
        dup2(writeEnd.Get(), STDOUT_FILENO);
        dup2(errors.Get(), STDERR_FILENO);
        execv(raw[0], raw.data());
        _exit(127);
    }
    pid_ = pid;
    exitWatch_.Reset(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
    writeEnd.Reset();
    const std::optional<std::string> line = FirstLine(readEnd.Get());
    port_ = line ? ParseUnsignedDecimal<std::uint16_t>(*line).value_or(0) : 0;
    if (port_ == 0) {
        *error = "the relay printed no port: " + line.value_or("") +
                 ReadWholeFile(dir_.Join("stderr")).value_or("");
        return false;
    }
    return true;
}

std::optional<RelayProcess::Ending> RelayProcess::Stop(int signal, int timeoutMs) {
    if (pid_ < 0)
        return std::nullopt;
    kill(pid_, signal);
    pollfd watch{exitWatch_.Get(), POLLIN, 0};
    if (poll(&watch, 1, timeoutMs) != 1) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return std::nullopt;
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    Ending ending;
    ending.exitedNormally = WIFEXITED(status);
    ending.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ending.errors = ReadWholeFile(dir_.Join("stderr")).value_or("");
    return ending;
}

std::optional<RelayTotalsLine> ParseTotalsLine(const std::string& errors) {
    const std::size_t at = errors.find("latency-relay: ");
    if (at == std::string::npos)
        return std::nullopt;
    RelayTotalsLine totals;
    unsigned long long connections = 0, data = 0, to = 0, back = 0;
    char targetText[128] = {};
    if (std::sscanf(
            errors.c_str() + at,
            "latency-relay: %llu connections (%llu passive data connections), %llu bytes to %127s %llu "
            "bytes back",
            &connections, &data, &to, targetText, &back) != 5)
        return std::nullopt;
    totals.connections = connections;
    totals.dataConnections = data;
    totals.bytesToTarget = to;
    totals.bytesFromTarget = back;
    return totals;
}

} // namespace lumo::test
