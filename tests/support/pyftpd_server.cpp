/*
 * Runs the Python server script as a child process and learns its port from its standard output.
 * Launch turns the options into arguments, spawns the script and returns once ReadAnnouncedPort
 * has the port. GreetingMark() goes out as the banner, and the base class later looks for the same
 * text in the greeting, so both must use this one method.
 */
#include "tests/support/pyftpd_server.h"

#include <cerrno>
#include <cstdio>
#include <poll.h>
#include <unistd.h>

namespace lumo::test {

namespace {

// Debian's pyftpdlib is installed for the system interpreter, which need not be the first python3 on PATH.
constexpr const char* kPython = "/usr/bin/python3";
// Applies to each wait for output, not to the whole announcement.
constexpr int kPortLineTimeoutMs = 10000;

// Reads the script's "PORT <n>" line from its standard output.
bool ReadAnnouncedPort(int fd, uint16_t* port, std::string* error) {
    std::string text;
    // The line can arrive in pieces: "PORT 21" may be the start of "PORT 2121", so only the
    // newline shows that the number is complete.
    while (text.find('\n') == std::string::npos) {
        if (WaitFor(fd, POLLIN, kPortLineTimeoutMs) != Readiness::Ready) {
            *error = "no port announced in time";
            return false;
        }
        char buffer[64];
        const ssize_t count = read(fd, buffer, sizeof(buffer));
        if (count == 0) {
            *error = "the server exited before announcing its port";
            return false;
        }
        if (count < 0 && errno != EINTR) {
            *error = "reading the announced port failed";
            return false;
        }
        if (count > 0)
            text.append(buffer, static_cast<size_t>(count));
    }
    unsigned value = 0;
    // The range check comes before the narrowing cast, which would turn 65537 into 1.
    if (std::sscanf(text.c_str(), "PORT %u", &value) != 1 || value == 0 || value > 65535) {
        *error = "unexpected announcement \"" + text + "\"";
        return false;
    }
    *port = static_cast<uint16_t>(value);
    return true;
}

} // namespace

bool PyFtpdServer::Launch(ChildProcess& process, uint16_t* port, std::string* error) {
    std::vector<std::string> argv = {kPython,    LUMO_PYFTPD_SCRIPT, "--root",    RootDir(),
                                     "--banner", GreetingMark(),     "--address", Address()};
    if (const auto& tls = Options().tls) {
        argv.insert(argv.end(), {"--certfile", tls->certificateFile, "--keyfile", tls->keyFile});
        if (tls->required)
            argv.push_back("--tls-required");
        if (tls->implicit)
            argv.push_back("--implicit-tls");
    }
    // The port is read only if the spawn succeeded; either step leaves its reason in `error`.
    return process.Spawn(argv, ErrorLogPath(), error) && ReadAnnouncedPort(process.StdoutFd(), port, error);
}

std::string PyFtpdServer::GreetingMark() const {
    return "pyftpdlib test server ready";
}

} // namespace lumo::test
