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

// A data connection that neither resumed the control connection's TLS session nor showed the control
// connection's certificate: whoever answered it is not known to be the server, though its certificate may
// verify for the name.
std::string ForeignDataCertificateText(const TlsCertificate& data, const TlsCertificate& control);

// A certificate that verified where another one was trusted for the server by its fingerprint: the warning,
// with both fingerprints. The session goes on.
std::string ChangedVerifiedCertificateText(const TlsCertificate& certificate,
                                           const std::string& trustedFingerprint);

// How an established connection came to trust the certificate, for the log.
enum class CertificateTrust { Verified, ByFingerprint, ByAnswer };
std::string TrustedCertificateNote(const TlsCertificate& certificate, CertificateTrust trust);

} // namespace lumo
