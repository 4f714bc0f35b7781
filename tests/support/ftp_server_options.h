// How a real FTP server fixture (pyftpd_server.h, vsftpd_server.h) listens and whether it speaks TLS. The
// defaults give the plain server on 127.0.0.1 that every fixture has always been.
//
// Either way the servers answer PASV and EPSV as well as PORT (and EPRT), with their passive listeners on the
// address the control connection reached: loopback only, on ports the system picks.
#pragma once

#include "tests/support/test_certificates.h"

#include <optional>
#include <string>

namespace lumo::test {

struct FtpServerTls {
    std::string certificateFile; // PEM
    std::string keyFile;         // PEM
    // Logins and data connections in clear are refused; otherwise TLS is offered (AUTH TLS) and not forced.
    bool required = false;
    // TLS from the first byte (as on port 990): the greeting comes over it and nothing goes in clear.
    bool implicit = false;
};

struct FtpServerOptions {
    std::string address = "127.0.0.1"; // or "::1": see ipv6_loopback.h for the machines without it
    std::optional<FtpServerTls> tls;
};

enum class ServerCertificate {
    SignedByAuthority, // verifies with certificates.CaFile() for localhost, 127.0.0.1 and ::1
    SelfSigned,        // names the right hosts, but no authority vouches for it
    WrongName,         // signed by the authority for a name that is not the server's
};

// The server speaks TLS with the chosen certificate, explicitly (offered or required) or implicitly.
enum class TlsStart { Offered, Required, Implicit };

inline FtpServerTls TlsWith(const TestCertificates& certificates, ServerCertificate which, TlsStart start) {
    FtpServerTls tls;
    switch (which) {
    case ServerCertificate::SignedByAuthority:
        tls = {certificates.ServerCertificate(), certificates.ServerKey()};
        break;
    case ServerCertificate::SelfSigned:
        tls = {certificates.SelfSignedCertificate(), certificates.SelfSignedKey()};
        break;
    case ServerCertificate::WrongName:
        tls = {certificates.WrongNameCertificate(), certificates.WrongNameKey()};
        break;
    }
    tls.required = start != TlsStart::Offered;
    tls.implicit = start == TlsStart::Implicit;
    return tls;
}

inline FtpServerTls TlsWith(const TestCertificates& certificates, ServerCertificate which,
                            bool required = false) {
    return TlsWith(certificates, which, required ? TlsStart::Required : TlsStart::Offered);
}

} // namespace lumo::test
