// What the driver says on standard error, with or without --log, when a session is less safe than the
// user may believe: TLS offered and refused, so that the password or the files go in clear, and a
// certificate trusted by its fingerprint that gave way to another one that verifies.
#pragma once

#include "ftp/lumo_ftp.h"

#include <iosfwd>

namespace lumo::cli {

class TlsWarnings {
public:
    // Wires the engine's events; with a null stream nothing is said.
    TlsWarnings(TLumoFtp& ftp, std::ostream* err);
    TlsWarnings(const TlsWarnings&) = delete;
    TlsWarnings& operator=(const TlsWarnings&) = delete;

private:
    void OnInClear(TLumoFtp* sender, TLumoFtp::InClear part, const std::string& text);
    void OnCertificateChanged(TLumoFtp* sender, const TLumoFtp::CertificateChange& change);

    std::ostream* err_;
};

} // namespace lumo::cli
