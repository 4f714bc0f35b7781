// What a TLS peer's certificate says, for the caller that must decide whether
// to trust it, and the comparison of SHA-256 fingerprints as users write them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct x509_st;

namespace lumo {

struct TlsCertificate {
    std::string subject; // "CN = ftp.example.org, O = Example"
    std::string issuer;
    std::string notBefore; // "2025-01-31 12:00:00 UTC"
    std::string notAfter;
    std::int64_t notBeforeSeconds = 0; // seconds since 1970, UTC
    std::int64_t notAfterSeconds = 0;
    // The certificate's SHA-256 as `openssl x509 -noout -fingerprint -sha256` prints it: "AB:01:...".
    std::string sha256Fingerprint;
    // Whether the chain led to a trusted authority and the certificate names the host.
    bool verified = false;
    // Why it did not, in words ("self-signed certificate", "hostname mismatch"); empty when it did.
    std::string problem;
};

// Subject, issuer, validity and fingerprint of a certificate; verified and problem are left for the caller.
TlsCertificate DescribeCertificate(x509_st* certificate);

// True when both texts name the same SHA-256 fingerprint. Colons, spaces, case and a leading
// "SHA256 Fingerprint=" do not matter; a text that is no SHA-256 fingerprint matches nothing.
bool SameFingerprint(std::string_view a, std::string_view b);

} // namespace lumo
