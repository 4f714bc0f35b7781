// The SSH servers whose host keys the user trusts: the lines of OpenSSH's known_hosts files, read as OpenSSH
// reads them, and our own file of that format beside the trusted certificates ("known-hosts" in the program's
// configuration folder), to which a key the user trusts always is added.
//
// One line per key: the hosts, the key type and the key in base64, separated by blanks, with a marker
// ("@revoked", "@cert-authority") in front where there is one:
//
//   example.org,192.0.2.7 ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAI...
//   [example.org]:2222 ecdsa-sha2-nistp256 AAAAE2VjZHNh...
//   |1|salt-in-base64|hash-in-base64 ssh-rsa AAAAB3NzaC1yc2E...
//
// The hosts are patterns separated by commas ("*" and "?" as wildcards, "!" in front to exclude), or one
// hashed name: the HMAC-SHA1 of the name under a salt of its own. A server on port 22 is named by its host
// alone, on any other port as "[host]:port". Names compare without regard to ASCII case. Lines starting
// with "#", empty lines and lines that cannot be read are skipped; a certificate authority's line names no
// server's own key and plays no part here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumo {

inline constexpr std::string_view kKnownHostsFileName = "known-hosts";
// A file far beyond what a user's servers could fill is refused rather than read whole.
inline constexpr std::size_t kKnownHostsMaxFileSize = 16 * 1024 * 1024;

// A server's key as the key exchange gave it: its type ("ssh-ed25519", "ecdsa-sha2-nistp256", "ssh-rsa")
// and the key itself in the SSH wire form.
struct HostKey {
    std::string type;
    std::string blob;
};

// The name a known_hosts line gives a server: the host, or "[host]:port" off port 22; lower case.
std::string KnownHostName(std::string_view host, std::uint16_t port);

// One line read: nothing for a comment, an empty line or one that cannot be read.
struct KnownHostLine {
    enum class Marker { None, Revoked, CertificateAuthority };
    Marker marker = Marker::None;
    std::string hosts; // the patterns, or a hashed name
    HostKey key;
};
std::optional<KnownHostLine> ParseKnownHostLine(std::string_view line);

// Whether a line's hosts name the server (KnownHostName's form).
bool KnownHostPatternMatches(std::string_view hosts, std::string_view hostName);

// What the files say of a server's key.
struct KnownHostsVerdict {
    enum class Status {
        Known,           // a line names the server with this very key
        Changed,         // lines name the server with another key of the same type, and none with this one
        OtherTypesKnown, // lines name the server, but only with keys of other types
        Unknown,         // no line names the server
        Revoked,         // the key is marked revoked
    };
    Status status = Status::Unknown;
    // Known, Changed and Revoked: the line that decided, as "file:line", and its key.
    std::string where;
    HostKey knownKey;
    // OtherTypesKnown: the types the files hold for the server.
    std::vector<std::string> knownTypes;
    // Files that exist but could not be read, with the reason; they count as holding nothing.
    std::vector<std::string> errors;
};

class KnownHosts {
public:
    // The files in the order they are read; keys trusted always are added to `ownFile`, which is read last.
    KnownHosts(std::vector<std::filesystem::path> userFiles, std::filesystem::path ownFile);

    // ~/.ssh/known_hosts (from `sshDirectory`) and our own file in the program's configuration folder
    // ($XDG_CONFIG_HOME/lumoftp, by default ~/.config/lumoftp).
    static KnownHosts ForThisUser(const std::filesystem::path& sshDirectory);

    const std::filesystem::path& OwnFile() const { return ownFile_; }

    KnownHostsVerdict Check(std::string_view host, std::uint16_t port, const HostKey& key) const;
    // The key types the files hold for the server, in the order of the lines: the key exchange asks for
    // these first, so that a server with several keys shows the one the user knows.
    std::vector<std::string> KeyTypesFor(std::string_view host, std::uint16_t port) const;

    enum class Change {
        Added,          // the server had no key of this type in our file
        AlreadyTrusted, // this key was there already; the file is as it was
        Replaced,       // our file's older key of this type for the server is gone, this one is trusted
        Failed,         // nothing changed: see error
    };
    struct Update {
        Change change = Change::Failed;
        std::string error;
    };
    // Trusts the key for the server from now on, in our own file. Whether a changed key may replace the
    // one trusted before is the caller's question to the user; the user's OpenSSH files are never changed.
    // A host whose name a line cannot hold as it is (blanks, control characters, a comma, wildcards, "!",
    // "#", "@" or "|1|" in front) is refused: its line would name other servers, or none.
    Update TrustAlways(std::string_view host, std::uint16_t port, const HostKey& key);

private:
    std::vector<std::filesystem::path> userFiles_;
    std::filesystem::path ownFile_;
};

} // namespace lumo
