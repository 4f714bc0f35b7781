/*
 * Turns an OpenSSL certificate into plain text and numbers, and compares fingerprints by their
 * bare digits. DescribeCertificate only borrows the certificate; a date that cannot be read or a
 * digest that fails leaves its field at the default.
 */
#include "net/tls_certificate.h"

#include "base/ascii.h"
#include "base/hex.h"

#include <ctime>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <optional>

namespace lumo {
namespace {

constexpr std::size_t kSha256HexDigits = 64;

// As `openssl x509 -subject` shows a name, but with UTF-8 left readable.
std::string NameText(const X509_NAME* name) {
    BIO* out = BIO_new(BIO_s_mem());
    if (!out)
        return {};
    // With the MSB escape left on, "ü" would come out as \C3\BC.
    X509_NAME_print_ex(out, name, 0, (XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB) | ASN1_STRFLGS_UTF8_CONVERT);
    char* data = nullptr;
    const long length = BIO_get_mem_data(out, &data);
    // The bytes belong to the BIO and carry no terminator, so they are copied by length before it
    // is freed.
    std::string text(data, length > 0 ? static_cast<std::size_t>(length) : 0);
    BIO_free(out);
    return text;
}

void DescribeTime(const ASN1_TIME* time, std::string& text, std::int64_t& seconds) {
    std::tm parts{};
    // The null test matters: ASN1_TIME_to_tm takes null to mean the current time.
    if (!time || ASN1_TIME_to_tm(time, &parts) != 1)
        return;
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S UTC", &parts);
    text = buffer;
    // timegm reads the parts as UTC, where mktime would shift them by the local zone.
    seconds = timegm(&parts);
}

std::string Sha256Fingerprint(X509* certificate) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (X509_digest(certificate, EVP_sha256(), digest, &length) != 1)
        return {};
    std::string text;
    // 32 digest bytes give 64 digits and 31 colons, 95 characters in all.
    for (unsigned int i = 0; i < length; ++i) {
        if (i > 0)
            text.push_back(':');
        AppendHexByte(text, digest[i]);
    }
    return text;
}

// The 64 hex digits of a fingerprint text, upper case; nothing when it holds anything else.
std::optional<std::string> FingerprintDigits(std::string_view text) {
    // Drops a label such as "SHA256 Fingerprint=". A second equals sign is no hex digit and is
    // refused below.
    if (const std::size_t equals = text.find('='); equals != std::string_view::npos)
        text.remove_prefix(equals + 1);
    std::string digits;
    for (const char c : text) {
        if (c == ':' || c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        if (!HexDigitValue(c))
            return std::nullopt;
        digits.push_back(AsciiUpper(c));
    }
    // A SHA-1 fingerprint, with 40 digits, ends here.
    if (digits.size() != kSha256HexDigits)
        return std::nullopt;
    return digits;
}

} // namespace

TlsCertificate DescribeCertificate(X509* certificate) {
    TlsCertificate described;
    described.subject = NameText(X509_get_subject_name(certificate));
    described.issuer = NameText(X509_get_issuer_name(certificate));
    DescribeTime(X509_get0_notBefore(certificate), described.notBefore, described.notBeforeSeconds);
    DescribeTime(X509_get0_notAfter(certificate), described.notAfter, described.notAfterSeconds);
    described.sha256Fingerprint = Sha256Fingerprint(certificate);
    return described;
}

bool SameFingerprint(std::string_view a, std::string_view b) {
    const std::optional<std::string> first = FingerprintDigits(a);
    // Two empty optionals compare equal, so without testing the first, two unreadable texts would
    // match.
    return first && first == FingerprintDigits(b);
}

} // namespace lumo
