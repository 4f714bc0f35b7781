#include "tests/support/posix_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lumo::test {

namespace {

std::string ErrnoText(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

void SetError(std::string* error, std::string text) {
    if (error)
        *error = std::move(text);
}

bool MakeAddress(const std::string& address, uint16_t port, sockaddr_in* out) {
    std::memset(out, 0, sizeof(*out));
    out->sin_family = AF_INET;
    out->sin_port = htons(port);
    return inet_pton(AF_INET, address.c_str(), &out->sin_addr) == 1;
}

UniqueFd NewSocket(std::string* error) {
    UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.Valid())
        SetError(error, ErrnoText("socket"));
    return fd;
}

bool WaitOrExplain(int fd, short events, int timeoutMs, int stopFd, const char* what, std::string* error) {
    switch (WaitFor(fd, events, timeoutMs, stopFd)) {
    case Readiness::Ready:
        return true;
    case Readiness::TimedOut:
        SetError(error, std::string(what) + ": timed out after " + std::to_string(timeoutMs) + " ms");
        return false;
    case Readiness::Stopped:
        SetError(error, std::string(what) + ": stopped");
        return false;
    case Readiness::Failed:
        break;
    }
    SetError(error, ErrnoText(what));
    return false;
}

} // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other)
        Reset(other.Release());
    return *this;
}

int UniqueFd::Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void UniqueFd::Reset(int fd) {
    if (fd_ >= 0)
        close(fd_);
    fd_ = fd;
}

Readiness WaitFor(int fd, short events, int timeoutMs, int stopFd) {
    pollfd fds[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
    const nfds_t count = stopFd >= 0 ? 2 : 1;
    int result;
    do {
        result = poll(fds, count, timeoutMs);
    } while (result < 0 && errno == EINTR);
    if (result < 0)
        return Readiness::Failed;
    if (result == 0)
        return Readiness::TimedOut;
    if (count == 2 && fds[1].revents != 0)
        return Readiness::Stopped;
    // Errors and hang-ups count as ready: the following call reports what happened.
    return Readiness::Ready;
}

UniqueFd ListenOn(const std::string& address, uint16_t port, std::string* error) {
    sockaddr_in addr;
    if (!MakeAddress(address, port, &addr)) {
        SetError(error, "not an IPv4 address: " + address);
        return {};
    }
    UniqueFd fd = NewSocket(error);
    if (!fd.Valid())
        return {};
    const int on = 1;
    setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    if (bind(fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(fd.Get(), 16) != 0) {
        SetError(error, ErrnoText("bind/listen"));
        return {};
    }
    return fd;
}

UniqueFd ConnectTo(const std::string& address, uint16_t port, const std::string& localAddress, int timeoutMs,
                   int stopFd, std::string* error) {
    sockaddr_in peer;
    if (!MakeAddress(address, port, &peer)) {
        SetError(error, "not an IPv4 address: " + address);
        return {};
    }
    UniqueFd fd = NewSocket(error);
    if (!fd.Valid())
        return {};
    if (!localAddress.empty()) {
        sockaddr_in local;
        if (!MakeAddress(localAddress, 0, &local) ||
            bind(fd.Get(), reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
            SetError(error, ErrnoText(("bind to " + localAddress).c_str()));
            return {};
        }
    }
    if (connect(fd.Get(), reinterpret_cast<sockaddr*>(&peer), sizeof(peer)) != 0) {
        if (errno != EINPROGRESS) {
            SetError(error, ErrnoText("connect"));
            return {};
        }
        if (!WaitOrExplain(fd.Get(), POLLOUT, timeoutMs, stopFd, "connect", error))
            return {};
        int socketError = 0;
        socklen_t length = sizeof(socketError);
        getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &socketError, &length);
        if (socketError != 0) {
            errno = socketError;
            SetError(error, ErrnoText("connect"));
            return {};
        }
    }
    SetNoDelay(fd.Get());
    return fd;
}

UniqueFd AcceptOne(int listenFd, int timeoutMs, int stopFd, std::string* error) {
    if (!WaitOrExplain(listenFd, POLLIN, timeoutMs, stopFd, "accept", error))
        return {};
    UniqueFd fd(accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!fd.Valid())
        SetError(error, ErrnoText("accept"));
    else
        SetNoDelay(fd.Get());
    return fd;
}

uint16_t LocalPort(int fd) {
    sockaddr_in addr{};
    socklen_t length = sizeof(addr);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
        return 0;
    return ntohs(addr.sin_port);
}

uint16_t UnusedLoopbackPort() {
    std::string ignored;
    const UniqueFd listener = ListenOn("127.0.0.1", 0, &ignored);
    return listener.Valid() ? LocalPort(listener.Get()) : 0;
}

std::string LocalAddress(int fd) {
    sockaddr_in addr{};
    socklen_t length = sizeof(addr);
    char text[INET_ADDRSTRLEN] = {};
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) != 0 ||
        !inet_ntop(AF_INET, &addr.sin_addr, text, sizeof(text)))
        return {};
    return text;
}

bool SendAll(int fd, std::string_view bytes, int timeoutMs, int stopFd, std::string* error, int flags) {
    while (!bytes.empty()) {
        const ssize_t sent = send(fd, bytes.data(), bytes.size(), flags | MSG_NOSIGNAL);
        if (sent > 0) {
            bytes.remove_prefix(static_cast<size_t>(sent));
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!WaitOrExplain(fd, POLLOUT, timeoutMs, stopFd, "send", error))
                return false;
        } else if (!(sent < 0 && errno == EINTR)) {
            SetError(error, ErrnoText("send"));
            return false;
        }
    }
    return true;
}

bool ReadLine(int fd, std::string* pending, std::string* line, int timeoutMs, std::string* error) {
    for (;;) {
        const size_t end = pending->find("\r\n");
        if (end != std::string::npos) {
            *line = pending->substr(0, end);
            pending->erase(0, end + 2);
            return true;
        }
        if (!WaitOrExplain(fd, POLLIN, timeoutMs, -1, "receive", error))
            return false;
        char buffer[4096];
        const ssize_t received = recv(fd, buffer, sizeof(buffer), 0);
        if (received == 0) {
            SetError(error, "connection closed before CR LF");
            return false;
        }
        if (received < 0 && errno != EAGAIN && errno != EINTR) {
            SetError(error, ErrnoText("receive"));
            return false;
        }
        if (received > 0)
            pending->append(buffer, static_cast<size_t>(received));
    }
}

bool ReadUntilClose(int fd, std::string* received, int timeoutMs, std::string* error) {
    for (;;) {
        if (!WaitOrExplain(fd, POLLIN, timeoutMs, -1, "receive", error))
            return false;
        char buffer[65536];
        const ssize_t count = recv(fd, buffer, sizeof(buffer), 0);
        if (count == 0 || (count < 0 && errno == ECONNRESET))
            return true;
        if (count < 0 && errno != EAGAIN && errno != EINTR) {
            SetError(error, ErrnoText("receive"));
            return false;
        }
        if (count > 0)
            received->append(buffer, static_cast<size_t>(count));
    }
}

void SetNoDelay(int fd) {
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
}

} // namespace lumo::test
