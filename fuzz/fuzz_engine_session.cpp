// The engine's reply state machine under whatever a server may send. A TLumoFtp
// logs in to a peer in this process over loopback, starts an operation the input
// picks, and reads replies the input writes, cut where the input says. Nothing
// may crash or misbehave, and once the peer hangs up the session must end.
//
// Input: byte 0 picks the operation; then pieces (a length byte, that many
// bytes) that the peer sends one by one, running the event loop in between.
#include "ftp/lumo_ftp.h"
#include "fuzz/fuzz_check.h"
#include "net/event_pump.h"

#include <QCoreApplication>
#include <arpa/inet.h>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using lumo::TLumoFtp;

void EnsureApplication() {
    static int argc = 1;
    static char name[] = "fuzz_engine_session";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* application = [] {
        qputenv("QT_NO_GLIB", "1");
        return new QCoreApplication(argc, argv);
    }();
    (void)application;
}

int ListenOnLoopback(std::uint16_t& port) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    lumo::fuzz::Require(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "bind");
    lumo::fuzz::Require(::listen(listener, 1) == 0, "listen");
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return listener;
}

void StartOperation(TLumoFtp& ftp, std::uint8_t choice) {
    ftp.SetRemoteFile("remote.bin");
    switch (choice % 8) {
    case 0:
        ftp.ListDirectory();
        return;
    case 1:
        ftp.SetLocalFile("/dev/null");
        ftp.RetrieveFile(false);
        return;
    case 2:
        ftp.SetLocalFile("/dev/null");
        ftp.StoreFile(choice & 8);
        return;
    case 3:
        ftp.MakeDirectory("dir");
        return;
    case 4:
        ftp.RenameFile("a", "b");
        return;
    case 5:
        ftp.ChangeDirectory("/pub");
        return;
    case 6:
        ftp.Quit();
        return;
    default:
        ftp.SendCommand("NOOP");
        return;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    EnsureApplication();
    std::uint16_t port = 0;
    const int listener = ListenOnLoopback(port);
    {
        TLumoFtp ftp;
        ftp.SetFtpServer("127.0.0.1");
        ftp.SetFtpPort(port);
        ftp.SetUserName("user");
        ftp.SetUserPassword("password");
        ftp.SetTimeOutReply(0);
        ftp.Login();
        int peer = -1;
        for (int round = 0; round < 2000 && peer < 0; ++round) {
            lumo::PumpEventsOnce();
            peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        }
        lumo::fuzz::Require(peer >= 0, "the engine connects to the peer");

        const std::uint8_t operation = data[0];
        bool started = false;
        std::size_t at = 1;
        while (at < size) {
            const std::size_t length = std::min<std::size_t>(data[at], size - at - 1);
            ::send(peer, data + at + 1, length, MSG_NOSIGNAL);
            at += 1 + length;
            for (int round = 0; round < 4; ++round)
                lumo::PumpEventsOnce();
            if (!started && ftp.FtpConnected() && !ftp.Busy() && ftp.State() == TLumoFtp::stIdle) {
                started = true;
                StartOperation(ftp, operation);
            }
        }
        ::close(peer);
        for (int round = 0; round < 2000 && ftp.FtpConnected(); ++round)
            lumo::PumpEventsOnce();
        lumo::fuzz::Require(!ftp.FtpConnected(), "the session ends when the server hangs up");
    }
    ::close(listener);
    // Notifications the component posted to itself die with it; nothing else may be left.
    QCoreApplication::processEvents();
    return 0;
}
