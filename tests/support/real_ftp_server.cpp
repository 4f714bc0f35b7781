/*
 * Brings a server process up and returns only when it has greeted as expected or the attempts are
 * used up. Start creates the directories, then runs the derived class's Launch followed by
 * AwaitGreeting, which calls ProbeGreeting until something answers. The object can be started
 * once: rootDir_ stays set even after a failed start.
 */
#include "tests/support/real_ftp_server.h"

#include "tests/support/blocking_ftp_client.h"
#include "tests/support/posix_socket.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace lumo::test {

namespace {

// A port picked at random can be taken by a parallel test between the pick and the server's bind.
constexpr int kAttempts = 5;
constexpr auto kReadyTimeout = std::chrono::seconds(10);
constexpr int kProbeTimeoutMs = 500;

// Keeps the last 2000 bytes, where the cause of a failed start is likely to be; a file that cannot
// be opened gives an empty text.
std::string Tail(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    const std::string all = text.str();
    constexpr size_t kMax = 2000;
    return all.size() > kMax ? all.substr(all.size() - kMax) : all;
}

} // namespace

bool RealFtpServer::Start(std::string* error) {
    if (!rootDir_.empty()) {
        *error = Name() + " was already started";
        return false;
    }
    if (!workDir_.Create("lumo-ftpd-", error))
        return false;
    rootDir_ = WorkDir() + "/root";
    if (mkdir(rootDir_.c_str(), 0755) != 0) {
        *error = "cannot create " + rootDir_;
        return false;
    }
    std::string reasons;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        // New for each attempt, because AwaitGreeting takes an empty text to mean that nothing
        // listens yet.
        std::string reason;
        if (Launch(process_, &port_, &reason) && AwaitGreeting(&reason))
            return true;
        // The next attempt launches into the same process_, so this one has to be ended first.
        process_.Stop();
        reasons += "attempt " + std::to_string(attempt) + ": " + reason + "\n";
    }
    *error = Name() + " did not start:\n" + reasons + "its error output:\n" + Tail(ErrorLogPath());
    return false;
}

// False with an empty error while nothing listens yet.
bool RealFtpServer::ProbeGreeting(std::string* greeting, std::string* error) const {
    if (OffersImplicitTls()) {
        // Over TLS from the first byte, the certificate taken as it comes: the tests check it.
        BlockingFtpClient probe;
        if (!probe.Connect(Address(), port_))
            return false;
        if (!probe.StartTls("")) {
            *error = "no TLS on port " + std::to_string(port_) + ": " + probe.Error();
            return false;
        }
        *greeting = probe.ReadReply();
        if (greeting->empty()) {
            *error = "no greeting over TLS on port " + std::to_string(port_) + ": " + probe.Error();
            return false;
        }
        return true;
    }
    std::string ignored;
    UniqueFd probe = ConnectTo(Address(), port_, "", kProbeTimeoutMs, -1, &ignored);
    // `error` stays empty here, which makes AwaitGreeting try again.
    if (!probe.Valid())
        return false;
    std::string pending;
    // Once connected, a missing greeting sets `error` and ends the attempt. The wait is longer
    // than for connecting: 4 times 500 ms, so 2 seconds.
    return ReadLine(probe.Get(), &pending, greeting, kProbeTimeoutMs * 4, error);
}

bool RealFtpServer::AwaitGreeting(std::string* error) {
    const auto deadline = std::chrono::steady_clock::now() + kReadyTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        // Checked on every round, so a server that exits early ends the attempt without using up
        // the 10 seconds.
        if (!process_.Running()) {
            *error = "the server exited";
            return false;
        }
        std::string greeting;
        if (!ProbeGreeting(&greeting, error)) {
            if (error->empty()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            return false;
        }
        // 220 alone could come from another FTP server that took the port; the mark shows that it
        // is this one.
        if (greeting.starts_with("220") && greeting.find(GreetingMark()) != std::string::npos)
            return true;
        *error = "port " + std::to_string(port_) + " greeted with \"" + greeting + "\"";
        return false;
    }
    *error = "no greeting on port " + std::to_string(port_) + " in time";
    return false;
}

} // namespace lumo::test
