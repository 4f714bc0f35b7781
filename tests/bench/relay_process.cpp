/*
 * Runs the latency relay for a test and turns its text output into values. Start creates a
 * temporary directory, sends the child's standard error to a file there, and takes the port from
 * the first line on its standard output. Stop ends the child and reads that same file, so it
 * belongs after a successful Start. ParseTotalsLine takes the error text that Stop returns and
 * picks the relay's counts out of it.
 */
#include "tests/bench/relay_process.h"

#include "base/decimal.h"
#include "tests/support/test_files.h"

#include <cerrno>
#include <cstdio>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lumo::test {
namespace {

constexpr int kStartTimeoutMs = 10000;

// The first line the relay prints, without its end; none if it ends or waits too long first.
std::optional<std::string> FirstLine(int fd) {
    std::string line;
    for (;;) {
        // The wait begins anew for each byte, so the limit bounds a pause in the output and not
        // the whole line. Reading one byte at a time leaves whatever follows the line end in the
        // pipe.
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

bool RelayProcess::Start(const std::vector<std::string>& args, std::string* error) {
    if (!dir_.Create("lumo-relay-", error))
        return false;
    std::vector<std::string> argv = {LUMO_LATENCY_RELAY};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string errorsPath = dir_.Join("stderr").string();
    if (!process_.Spawn(argv, errorsPath, error))
        return false;
    const std::optional<std::string> line = FirstLine(process_.StdoutFd());
    // A missing line and one that does not parse both become 0, so 0 stands for "no port" and
    // makes Start fail.
    port_ = line ? ParseUnsignedDecimal<std::uint16_t>(*line).value_or(0) : 0;
    if (port_ == 0) {
        *error = "the relay printed no port: " + line.value_or("") + ReadWholeFile(errorsPath).value_or("");
        return false;
    }
    return true;
}

std::optional<RelayProcess::Ending> RelayProcess::Stop(int signal, int timeoutMs) {
    const std::optional<int> status = process_.EndWith(signal, timeoutMs);
    if (!status)
        return std::nullopt;
    Ending ending;
    ending.exitedNormally = WIFEXITED(*status);
    // WEXITSTATUS has a meaning only after a normal exit. An exit with 3 gives true and 3; an end
    // by a signal gives false and -1, which no exit code can be.
    ending.status = WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    ending.errors = ReadWholeFile(dir_.Join("stderr")).value_or("");
    return ending;
}

std::optional<RelayTotalsLine> ParseTotalsLine(const std::string& errors) {
    const std::size_t at = errors.find("latency-relay: ");
    if (at == std::string::npos)
        return std::nullopt;
    unsigned long long connections = 0, data = 0, to = 0, back = 0;
    char target[128] = {};
    // All five conversions must succeed. "latency-relay: 2 connections (1 passive data
    // connections), 10 bytes to h:21 20 bytes back" gives 2, 1, 10 and 20; the target is read only
    // to get past it. %127s leaves room for the closing zero in the 128 bytes.
    if (std::sscanf(
            errors.c_str() + at,
            "latency-relay: %llu connections (%llu passive data connections), %llu bytes to %127s %llu "
            "bytes back",
            &connections, &data, &to, target, &back) != 5)
        return std::nullopt;
    return RelayTotalsLine{connections, data, to, back};
}

} // namespace lumo::test
