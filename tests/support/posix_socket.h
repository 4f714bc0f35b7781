// Small blocking-style helpers over non-blocking POSIX sockets for the test fixtures. Every wait is
// bounded by a time-out and can be cut short by a stop descriptor, so no fixture hangs a test run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lumo::test {

// Owns one file descriptor and closes it.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { Reset(); }

    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    int Release();
    void Reset(int fd = -1);

private:
    int fd_ = -1;
};

enum class Readiness { Ready, TimedOut, Stopped, Failed };

// Waits until `fd` reports one of `events` (POLLIN, POLLOUT). A readable `stopFd` (if >= 0) ends the wait.
Readiness WaitFor(int fd, short events, int timeoutMs, int stopFd = -1);

// A listening TCP socket on `address` (an IPv4 or IPv6 literal) and `port` (0 picks a free one).
UniqueFd ListenOn(const std::string& address, uint16_t port, std::string* error);

// Connects to `address`:`port` (IPv4 or IPv6 literals), first binding to `localAddress` when it is not empty.
UniqueFd ConnectTo(const std::string& address, uint16_t port, const std::string& localAddress, int timeoutMs,
                   int stopFd, std::string* error);

// Accepts one connection on a listening socket; the new socket is non-blocking.
UniqueFd AcceptOne(int listenFd, int timeoutMs, int stopFd, std::string* error);

uint16_t LocalPort(int fd);
// A loopback port that nobody listens on: the system picks it for a listener that is closed again.
uint16_t UnusedLoopbackPort();
// The socket's own address and its peer's, as text ("127.0.0.1", "::1"); empty when there is none.
std::string LocalAddress(int fd);
std::string PeerAddress(int fd);

// Sends all bytes, waiting for room as needed. `flags` are extra send flags such as MSG_OOB.
bool SendAll(int fd, std::string_view bytes, int timeoutMs, int stopFd, std::string* error, int flags = 0);

// Reads until CR LF and returns the line without it. `pending` keeps bytes read past the line.
bool ReadLine(int fd, std::string* pending, std::string* line, int timeoutMs, std::string* error);

// Reads until the peer closes (an abortive close counts as the end too).
bool ReadUntilClose(int fd, std::string* received, int timeoutMs, std::string* error);

void SetNoDelay(int fd);

} // namespace lumo::test
