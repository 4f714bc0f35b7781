#include "tests/support/blocking_ftp_client.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace lumo::test {

bool BlockingFtpClient::Connect(uint16_t port) {
    control_ = ConnectTo("127.0.0.1", port, "", kTimeoutMs, -1, &error_);
    return control_.Valid();
}

std::string BlockingFtpClient::ReadReply() {
    std::string reply, line;
    do {
        if (!ReadLine(control_.Get(), &pending_, &line, kTimeoutMs, &error_))
            return {};
        reply += line + "\r\n";
        // A reply ends with a line of its code followed by a blank.
    } while (!(line.size() >= 4 && line[3] == ' ' && reply.compare(0, 3, line, 0, 3) == 0));
    return reply;
}

bool BlockingFtpClient::Send(std::string_view bytes, int flags) {
    return SendAll(control_.Get(), bytes, kTimeoutMs, -1, &error_, flags);
}

std::string BlockingFtpClient::Command(const std::string& line) {
    if (!Send(line + "\r\n"))
        return {};
    return ReadReply();
}

std::string BlockingFtpClient::Login(const std::string& user, const std::string& password) {
    const std::string reply = Command("USER " + user);
    return reply.starts_with("331") ? Command("PASS " + password) : reply;
}

std::string BlockingFtpClient::OpenDataPort() {
    listener_ = ListenOn("127.0.0.1", 0, &error_);
    const uint16_t port = LocalPort(listener_.Get());
    return "PORT 127,0,0,1," + std::to_string(port / 256) + "," + std::to_string(port % 256);
}

bool BlockingFtpClient::AcceptData() {
    data_ = AcceptOne(listener_.Get(), kTimeoutMs, -1, &error_);
    if (!data_.Valid())
        return false;
    sockaddr_in peer{};
    socklen_t length = sizeof(peer);
    char text[INET_ADDRSTRLEN] = {};
    getpeername(data_.Get(), reinterpret_cast<sockaddr*>(&peer), &length);
    inet_ntop(AF_INET, &peer.sin_addr, text, sizeof(text));
    dataPeer_ = text;
    return true;
}

std::string BlockingFtpClient::ReadDataUntilClose() {
    std::string received;
    ReadUntilClose(data_.Get(), &received, kTimeoutMs, &error_);
    data_.Reset();
    return received;
}

bool BlockingFtpClient::SendData(std::string_view bytes) {
    return SendAll(data_.Get(), bytes, kTimeoutMs, -1, &error_);
}

BlockingFtpClient::Ending BlockingFtpClient::WaitForControlEnd() {
    for (;;) {
        if (WaitFor(control_.Get(), POLLIN, kTimeoutMs) != Readiness::Ready)
            return Ending::None;
        char buffer[256];
        const ssize_t count = recv(control_.Get(), buffer, sizeof(buffer), 0);
        if (count == 0)
            return Ending::Closed;
        if (count < 0 && errno == ECONNRESET)
            return Ending::Reset;
        if (count < 0 && errno != EAGAIN && errno != EINTR)
            return Ending::None;
    }
}

} // namespace lumo::test
