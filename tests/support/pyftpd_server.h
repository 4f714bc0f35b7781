// pyftpdlib (Debian python3-pyftpdlib) for tests. Users: "anonymous" with any password and "alice" with
// password "secret", both with full rights in RootDir(), which is "/" after login. With TLS
// (FtpServerOptions::tls) it runs pyftpdlib's TLS handler (Debian python3-openssl); data connections need
// not resume the control connection's session.
#pragma once

#include "tests/support/real_ftp_server.h"

namespace lumo::test {

class PyFtpdServer : public RealFtpServer {
public:
    explicit PyFtpdServer(FtpServerOptions options = {}) : RealFtpServer(std::move(options)) {}

    std::string LoginDirectory() const override { return "/"; }
    std::string AnonymousPassword() const override { return "guest@example.com"; }
    std::string Name() const override { return "pyftpdlib"; }

protected:
    bool Launch(ChildProcess& process, uint16_t* port, std::string* error) override;
    std::string GreetingMark() const override;
};

} // namespace lumo::test
