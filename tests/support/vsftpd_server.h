// vsftpd (Debian, /usr/sbin/vsftpd) for tests, from a generated configuration; no system file is read or
// changed. It runs with the rights of the test process and without chroot (vsftpd refuses a chroot whose
// root the session may write, and the tests write in the root), so it serves RootDir() under its real path:
// LoginDirectory() is RootDir(). Only "anonymous" (or "ftp") logs in, and only with AnonymousPassword(),
// a random token per server, so nobody else on the machine can use it while it runs. A user with a
// password of its own would need a PAM service, a system file, so there is none.
//
// With TLS (FtpServerOptions::tls) anonymous logins may use it too, and a data connection must resume the
// control connection's TLS session (require_ssl_reuse, vsftpd's default, as on real servers); on "::1" the
// server listens with listen_ipv6.
#pragma once

#include "tests/support/real_ftp_server.h"

namespace lumo::test {

class VsftpdServer : public RealFtpServer {
public:
    explicit VsftpdServer(FtpServerOptions options = {});

    std::string LoginDirectory() const override { return RootDir(); }
    std::string AnonymousPassword() const override { return token_; }
    std::string Name() const override { return "vsftpd"; }

protected:
    bool Launch(ChildProcess& process, uint16_t* port, std::string* error) override;
    std::string GreetingMark() const override { return "vsftpd test server " + token_; }

private:
    bool WriteConfig(const std::string& path, uint16_t port, std::string* error) const;

    std::string token_;
};

} // namespace lumo::test
