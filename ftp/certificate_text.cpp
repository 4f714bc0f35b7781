/*
 * Builds the sentences about a server certificate from its fields and, where one is given, the
 * fingerprint trusted before. The functions keep no state and decide nothing about trust: the
 * caller has made that decision and picks the function that fits it. Problem and Names supply the
 * parts that several messages share.
 */
#include "ftp/certificate_text.h"

namespace lumo {
namespace {

// The stand-by words keep the brackets and colons around the reason from being left with nothing
// in them.
std::string Problem(const TlsCertificate& certificate) {
    return certificate.problem.empty() ? std::string("no reason given") : certificate.problem;
}

std::string Names(const TlsCertificate& certificate) {
    return "subject: " + certificate.subject + "; issuer: " + certificate.issuer + "; valid from " +
           certificate.notBefore + " to " + certificate.notAfter;
}

} // namespace

std::string RefusedCertificateText(const TlsCertificate& certificate, const std::string& trustedFingerprint) {
    // A fingerprint trusted earlier turns the refusal into a warning that shows old and new side
    // by side. Without one, a problem of "self-signed certificate" gives "it did not verify:
    // self-signed certificate (subject: ...".
    if (!trustedFingerprint.empty())
        return "WARNING: the server's certificate has changed since it was trusted: the certificate trusted "
               "has "
               "the SHA-256 fingerprint " +
               trustedFingerprint + ", the server now shows " + certificate.sha256Fingerprint +
               ", which did not verify (" + Problem(certificate) + "; " + Names(certificate) +
               "). Someone may be posing as the server; the connection was refused.";
    return "it did not verify: " + Problem(certificate) + " (" + Names(certificate) +
           "). SHA-256 fingerprint " + certificate.sha256Fingerprint;
}

// Takes the two certificates in a fixed order, data first; swapped, the message would give each
// fingerprint to the wrong connection.
std::string ForeignDataCertificateText(const TlsCertificate& data, const TlsCertificate& control) {
    return "the data connection's certificate was another one than the control connection's: it has the "
           "SHA-256 fingerprint " +
           data.sha256Fingerprint + " (" + Names(data) + "), the server's has " + control.sha256Fingerprint +
           ", and the data connection did not resume the control connection's TLS session. Someone other "
           "than the server may have answered the data connection; nothing was read from it or sent on it.";
}

std::string ChangedVerifiedCertificateText(const TlsCertificate& certificate,
                                           const std::string& trustedFingerprint) {
    // The wording parallels the refusal, but no problem is named because this certificate
    // verified.
    return "WARNING: the server's certificate has changed since it was trusted: the certificate trusted has "
           "the SHA-256 fingerprint " +
           trustedFingerprint + ", the server now shows " + certificate.sha256Fingerprint +
           ", which verified (" + Names(certificate) + "). The session goes on with the new certificate.";
}

std::string TrustedCertificateNote(const TlsCertificate& certificate, CertificateTrust trust) {
    // There is no default, so a compiler that checks switches over enumerations can point out a
    // value added later without a case.
    switch (trust) {
    case CertificateTrust::Verified:
        return "TLS: the connection is encrypted; the server's certificate verified (" + certificate.subject +
               ", issued by " + certificate.issuer + ")";
    case CertificateTrust::ByFingerprint:
        return "TLS: the connection is encrypted; the server's certificate did not verify (" +
               Problem(certificate) + ") but is trusted by its SHA-256 fingerprint " +
               certificate.sha256Fingerprint;
    // Leaves the switch for the return below, which also gives every path a result should the
    // value be outside the enumeration.
    case CertificateTrust::ByAnswer:
        break;
    }
    return "TLS: the connection is encrypted; the server's certificate did not verify (" +
           Problem(certificate) + ") and is trusted for this session, SHA-256 fingerprint " +
           certificate.sha256Fingerprint;
}

} // namespace lumo
