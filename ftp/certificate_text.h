// The words for a server certificate that was refused or accepted, for OnFtpError and the log: why it did
// not verify, whom it names and its SHA-256 fingerprint, so that a user can compare that with what the
// server's owner publishes.
#pragma once

#include "net/tls_certificate.h"

#include <string>

namespace lumo {

// A certificate that did not verify and that nobody trusted. With `trustedFingerprint` set (another
// certificate was trusted for this server) the text is a warning that the certificate has changed.
std::string RefusedCertificateText(const TlsCertificate& certificate, const std::string& trustedFingerprint);

// How an established connection came to trust the certificate, for the log.
enum class CertificateTrust { Verified, ByFingerprint, ByAnswer };
std::string TrustedCertificateNote(const TlsCertificate& certificate, CertificateTrust trust);

} // namespace lumo
