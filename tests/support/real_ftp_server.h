// A real FTP server in a child process for tests: it listens on a free loopback port (127.0.0.1, or the
// address its options give) and serves a fresh temporary root directory that the test fills, in clear or
// with TLS as its options say. Stopping (in the destructor) kills the server's whole process group and
// removes the directory.
#pragma once

#include "tests/support/child_process.h"
#include "tests/support/ftp_server_options.h"
#include "tests/support/temp_dir.h"

#include <cstdint>
#include <string>
#include <utility>

namespace lumo::test {

class RealFtpServer {
public:
    virtual ~RealFtpServer() = default;
    RealFtpServer(const RealFtpServer&) = delete;
    RealFtpServer& operator=(const RealFtpServer&) = delete;

    // Returns once the server has greeted a probe connection; false (with the reason) if it did not in time.
    bool Start(std::string* error);
    uint16_t Port() const { return port_; }
    // Where it listens: "127.0.0.1" or "::1".
    const std::string& Address() const { return options_.address; }
    // Whether it answers AUTH TLS, or (implicit) speaks TLS from the first byte.
    bool OffersTls() const { return options_.tls.has_value(); }
    bool OffersImplicitTls() const { return options_.tls && options_.tls->implicit; }
    // The served directory, empty before Start.
    const std::string& RootDir() const { return rootDir_; }

    // What PWD answers right after login.
    virtual std::string LoginDirectory() const = 0;
    // The password that logs in as "anonymous".
    virtual std::string AnonymousPassword() const = 0;
    virtual std::string Name() const = 0;

protected:
    explicit RealFtpServer(FtpServerOptions options) : options_(std::move(options)) {}
    const FtpServerOptions& Options() const { return options_; }
    // Starts the server process for one attempt and tells its port.
    virtual bool Launch(ChildProcess& process, uint16_t* port, std::string* error) = 0;
    // A text the greeting holds, so that another server that happens to hold the port is not taken for this.
    virtual std::string GreetingMark() const = 0;
    // Where the server may keep its configuration and logs; not served.
    const std::string& WorkDir() const { return workDir_.Path(); }
    std::string ErrorLogPath() const { return WorkDir() + "/stderr.log"; }

private:
    bool AwaitGreeting(std::string* error);
    bool ProbeGreeting(std::string* greeting, std::string* error) const;

    FtpServerOptions options_;
    TempDir workDir_;
    std::string rootDir_;
    ChildProcess process_;
    uint16_t port_ = 0;
};

} // namespace lumo::test
