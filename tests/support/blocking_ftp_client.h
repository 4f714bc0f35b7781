// A minimal blocking FTP client, only to check the fixtures without the engine under test.
#pragma once

#include "tests/support/posix_socket.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace lumo::test {

class BlockingFtpClient {
public:
    static constexpr int kTimeoutMs = 5000;

    bool Connect(uint16_t port);
    // One whole reply, every line with its CR LF; empty when none came (see Error()).
    std::string ReadReply();
    bool Send(std::string_view bytes, int flags = 0);
    // Sends the line with CR LF and returns the reply.
    std::string Command(const std::string& line);
    // USER, PASS and the final reply.
    std::string Login(const std::string& user, const std::string& password);
    // Listens on 127.0.0.1 and returns the matching "PORT h1,h2,h3,h4,p1,p2" command.
    std::string OpenDataPort();
    // Accepts the server's data connection; DataPeerAddress() tells where it came from.
    bool AcceptData();
    std::string DataPeerAddress() const { return dataPeer_; }
    std::string ReadDataUntilClose();
    bool SendData(std::string_view bytes);
    void CloseData() { data_.Reset(); }
    enum class Ending { None, Closed, Reset };
    // How the server ended the control connection, reading past anything it still sent.
    Ending WaitForControlEnd();
    void Close() { control_.Reset(); }
    const std::string& Error() const { return error_; }

private:
    UniqueFd control_;
    UniqueFd listener_;
    UniqueFd data_;
    std::string pending_;
    std::string dataPeer_;
    std::string error_;
};

} // namespace lumo::test
