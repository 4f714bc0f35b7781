// The certificates the user chose to trust always, although they did not verify (self-signed, a private
// authority, a name that does not match): one SHA-256 fingerprint per server, where a server is its host and
// control port. The user name plays no part: the certificate is the server's, shown before any login, and
// the same for every account on it.
//
// The file is the user's own, "trusted-certificates" in the program's configuration folder, one server per
// line: the host (bytes other than printable ASCII, and "%", as "%" and two hex digits), the port and the
// fingerprint as `openssl x509 -noout -fingerprint -sha256` prints it, separated by single blanks:
//
//   ftp.example.org 21 AB:01:...:EF
//
// Lines starting with "#" are comments. A line that cannot be read (too long, a field missing or malformed)
// is skipped and is gone after the next save; for a server on several lines the first counts. Every change
// reads the file afresh and replaces it in one step (mode 0600), so a failed save leaves the old file whole
// and two running copies of the program lose at most the change the other made at the same moment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lumo {

inline constexpr std::string_view kTrustedCertificatesFileName = "trusted-certificates";
// Longer host names are no DNS name and no address.
inline constexpr std::size_t kTrustedHostCapacity = 255;
// A file far beyond what any user's trust could fill is refused rather than read whole.
inline constexpr std::size_t kTrustedCertificatesMaxFileSize = 1024 * 1024;

// The fingerprint as the store keeps it, "AB:01:..." (64 upper-case hex digits in pairs joined by ":"),
// from a text with or without the colons, in either case; nothing for a text that is no SHA-256 fingerprint.
std::optional<std::string> CanonicalSha256Fingerprint(std::string_view text);

class TrustedCertificates {
public:
    explicit TrustedCertificates(std::filesystem::path file);

    // The user's file in the program's configuration folder ($XDG_CONFIG_HOME/lumoftp, by default
    // ~/.config/lumoftp).
    static TrustedCertificates ForThisUser();

    const std::filesystem::path& File() const { return file_; }

    struct Lookup {
        bool ok = true; // false: the file exists but could not be read, and error says why
        std::optional<std::string> fingerprint;
        std::string error;
    };
    // The fingerprint trusted for the server; none when there is no file yet or the server is not in it.
    // The host is compared without regard to ASCII case, and "[::1]" is the same host as "::1".
    Lookup TrustedFingerprint(std::string_view host, std::uint16_t port) const;

    enum class Replace { No, Yes };
    enum class Change {
        Added,          // the server had no trusted certificate
        AlreadyTrusted, // this fingerprint was trusted already; the file is as it was
        Replaced,       // the server's older fingerprint is gone, this one is trusted
        KeptOther,      // the server has another fingerprint, and the caller did not say to replace it
        Failed,         // nothing changed: see error
    };
    struct Update {
        Change change = Change::Failed;
        std::string error;
    };
    // Trusts `fingerprint` (any form CanonicalSha256Fingerprint takes) for the server from now on. A
    // certificate that changed is never trusted in passing: another fingerprint already trusted for the
    // server stays unless `replace` says otherwise.
    Update TrustAlways(std::string_view host, std::uint16_t port, std::string_view fingerprint,
                       Replace replace = Replace::No);

    struct Removal {
        bool ok = true;
        bool forgotten = false; // whether the server had a trusted fingerprint
        std::string error;
    };
    // The server's certificate is no longer trusted.
    Removal Forget(std::string_view host, std::uint16_t port);

private:
    std::filesystem::path file_;
};

} // namespace lumo
