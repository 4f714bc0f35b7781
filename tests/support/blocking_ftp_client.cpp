/*
 * Drives FTP sessions with blocking calls, each wait bounded by kTimeoutMs. Control bytes collect
 * in pending_, from which ReadReply cuts complete lines; commands leave through Send, and both
 * directions use TLS once StartTls has set controlTls_. A transfer first needs a data connection,
 * from AcceptData after one of the port commands or from ConnectPassive, then StartDataTls if
 * wanted. ReadDataUntilClose or CloseData ends it and clears the way for the next. Failing steps
 * leave their reason in error_.
 */
#include "tests/support/blocking_ftp_client.h"

#include "tests/support/blocking_tls_stream.h"

#include <cerrno>
#include <cstdio>
#include <poll.h>
#include <sys/socket.h>

namespace lumo::test {

namespace {

// A colon occurs in every textual IPv6 address and in no dotted IPv4 one.
bool IsIpv6(const std::string& address) {
    return address.find(':') != std::string::npos;
}

} // namespace

// Defined here because the header only declares BlockingTlsStream, and the unique_ptr members need
// the complete type to delete it.
BlockingFtpClient::BlockingFtpClient() = default;
BlockingFtpClient::~BlockingFtpClient() = default;

bool BlockingFtpClient::Connect(uint16_t port) {
    return Connect("127.0.0.1", port);
}

bool BlockingFtpClient::Connect(const std::string& address, uint16_t port) {
    control_ = ConnectTo(address, port, "", kTimeoutMs, -1, &error_);
    return control_.Valid();
}

// Adds one read's worth of bytes to pending_. True means "look again", not "a line is there", so
// the caller has to loop.
bool BlockingFtpClient::ReceiveControl() {
    char buffer[4096];
    if (controlTls_) {
        const ssize_t got = controlTls_->Read(buffer, sizeof buffer, kTimeoutMs, &error_);
        if (got <= 0) {
            // Read sets no message at the end of the stream, only on failure, so the text for that
            // case is supplied here.
            if (got == 0)
                error_ = "connection closed before CR LF";
            return false;
        }
        pending_.append(buffer, static_cast<size_t>(got));
        return true;
    }
    if (WaitFor(control_.Get(), POLLIN, kTimeoutMs) != Readiness::Ready) {
        error_ = "receive: timed out";
        return false;
    }
    const ssize_t got = recv(control_.Get(), buffer, sizeof buffer, 0);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
        error_ = "connection closed before CR LF";
        return false;
    }
    // An interrupted or premature recv falls through to true with nothing added, and ReadReply
    // then waits again.
    if (got > 0)
        pending_.append(buffer, static_cast<size_t>(got));
    return true;
}

std::string BlockingFtpClient::ReadReply() {
    std::string reply;
    for (;;) {
        // One read may end in the middle of a line or bring several replies at once; what follows
        // the line stays in pending_ for the next call.
        const size_t end = pending_.find("\r\n");
        if (end == std::string::npos) {
            if (!ReceiveControl())
                return {};
            continue;
        }
        const std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 2);
        // For "230-Hello" and then "230 Done", the first line has "-" in fourth place and the loop
        // goes on; the second has a blank and the same code as the start of the reply, so both
        // lines are returned.
        reply += line + "\r\n";
        // A reply ends with a line of its code followed by a blank.
        if (line.size() >= 4 && line[3] == ' ' && reply.compare(0, 3, line, 0, 3) == 0)
            return reply;
    }
}

// The flags reach only the plain socket; over TLS they have no effect.
bool BlockingFtpClient::Send(std::string_view bytes, int flags) {
    if (controlTls_)
        return controlTls_->Write(bytes, kTimeoutMs, &error_);
    return SendAll(control_.Get(), bytes, kTimeoutMs, -1, &error_, flags);
}

std::string BlockingFtpClient::Command(const std::string& line) {
    if (!Send(line + "\r\n"))
        return {};
    return ReadReply();
}

// The password is sent only if the server asks for it with 331. Any other answer, such as 230 or a
// refusal, is already the final reply.
std::string BlockingFtpClient::Login(const std::string& user, const std::string& password) {
    const std::string reply = Command("USER " + user);
    return reply.starts_with("331") ? Command("PASS " + password) : reply;
}

bool BlockingFtpClient::StartTls(const std::string& caFile) {
    // Kept for StartDataTls, which checks the data connection against the same authorities.
    caFile_ = caFile;
    controlTls_ = BlockingTlsStream::Connect(control_.Get(), caFile, PeerAddress(control_.Get()), nullptr,
                                             kTimeoutMs, &error_);
    return controlTls_ != nullptr;
}

long BlockingFtpClient::TlsVerifyResult() const {
    return controlTls_ ? controlTls_->VerifyResult() : -1;
}

std::string BlockingFtpClient::TlsPeerFingerprint() const {
    return controlTls_ ? controlTls_->PeerFingerprint() : std::string();
}

std::string BlockingFtpClient::OpenDataPort() {
    // Port 0 lets the system pick a free one, so the number has to be read back from the socket
    // before it can be announced.
    listener_ = ListenOn("127.0.0.1", 0, &error_);
    const uint16_t port = LocalPort(listener_.Get());
    // The port travels as two bytes: 50000 becomes 195,80, since 195 * 256 + 80 = 50000.
    return "PORT 127,0,0,1," + std::to_string(port / 256) + "," + std::to_string(port % 256);
}

std::string BlockingFtpClient::OpenExtendedDataPort() {
    const std::string address = LocalAddress(control_.Get());
    listener_ = ListenOn(address, 0, &error_);
    return "EPRT |" + std::string(IsIpv6(address) ? "2" : "1") + "|" + address + "|" +
           std::to_string(LocalPort(listener_.Get())) + "|";
}

bool BlockingFtpClient::AcceptData() {
    data_ = AcceptOne(listener_.Get(), kTimeoutMs, -1, &error_);
    if (!data_.Valid())
        return false;
    dataPeer_ = PeerAddress(data_.Get());
    return true;
}

std::optional<BlockingFtpClient::PassiveTarget>
BlockingFtpClient::ParsePassiveReply(const std::string& reply) {
    const size_t open = reply.find('(');
    if (open == std::string::npos)
        return std::nullopt;
    if (reply.starts_with("229")) {
        unsigned port = 0;
        char close = 0;
        // The character after the last bar is read as well, so a reply cut off before the closing
        // parenthesis yields one field and is refused.
        if (std::sscanf(reply.c_str() + open, "(|||%u|%c", &port, &close) != 2 || close != ')' || port == 0 ||
            port > 65535)
            return std::nullopt;
        return PassiveTarget{"", static_cast<uint16_t>(port)};
    }
    unsigned h1, h2, h3, h4, p1, p2;
    // All six numbers must be present and fit in a byte, which keeps the computed port within 16
    // bits.
    if (!reply.starts_with("227") ||
        std::sscanf(reply.c_str() + open, "(%u,%u,%u,%u,%u,%u)", &h1, &h2, &h3, &h4, &p1, &p2) != 6 ||
        h1 > 255 || h2 > 255 || h3 > 255 || h4 > 255 || p1 > 255 || p2 > 255)
        return std::nullopt;
    return PassiveTarget{std::to_string(h1) + "." + std::to_string(h2) + "." + std::to_string(h3) + "." +
                             std::to_string(h4),
                         static_cast<uint16_t>(p1 * 256 + p2)};
}

bool BlockingFtpClient::ConnectPassive(const std::string& reply) {
    const std::optional<PassiveTarget> target = ParsePassiveReply(reply);
    if (!target) {
        error_ = "no passive address in \"" + reply + "\"";
        return false;
    }
    data_ = ConnectTo(PeerAddress(control_.Get()), target->port, "", kTimeoutMs, -1, &error_);
    if (!data_.Valid())
        return false;
    dataPeer_ = PeerAddress(data_.Get());
    return true;
}

bool BlockingFtpClient::StartDataTls(bool resumeSession) {
    // The name check uses the control connection's peer, as StartTls did. If resuming is asked for
    // while the control connection is in clear, the pointer is null and a full handshake takes
    // place.
    dataTls_ = BlockingTlsStream::Connect(data_.Get(), caFile_, PeerAddress(control_.Get()),
                                          resumeSession ? controlTls_.get() : nullptr, kTimeoutMs, &error_);
    return dataTls_ != nullptr;
}

bool BlockingFtpClient::DataSessionReused() const {
    return dataTls_ && dataTls_->SessionReused();
}

std::string BlockingFtpClient::ReadDataUntilClose() {
    std::string received;
    if (dataTls_) {
        char buffer[65536];
        ssize_t got = 0;
        // Both the end of the stream (0) and a failure (-1) stop the loop. Bytes that arrived
        // before are returned either way, and error_ tells of the failure.
        while ((got = dataTls_->Read(buffer, sizeof buffer, kTimeoutMs, &error_)) > 0)
            received.append(buffer, static_cast<size_t>(got));
        dataTls_.reset();
    } else {
        ReadUntilClose(data_.Get(), &received, kTimeoutMs, &error_);
    }
    // The stream goes before the socket it works on. With both gone, the next transfer starts in
    // clear until StartDataTls is called again.
    data_.Reset();
    return received;
}

bool BlockingFtpClient::SendData(std::string_view bytes) {
    if (dataTls_)
        return dataTls_->Write(bytes, kTimeoutMs, &error_);
    return SendAll(data_.Get(), bytes, kTimeoutMs, -1, &error_);
}

void BlockingFtpClient::CloseData() {
    if (dataTls_)
        dataTls_->Shutdown(kTimeoutMs);
    dataTls_.reset();
    data_.Reset();
}

// Reads the raw socket even when TLS is on, because only the manner of the ending counts. None
// stands for a timeout or another error, and the timeout starts anew after each chunk received.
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

void BlockingFtpClient::Close() {
    // The TLS object still refers to the descriptor, so it is released first.
    controlTls_.reset();
    control_.Reset();
}

} // namespace lumo::test
