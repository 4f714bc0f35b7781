#include "stores/trusted_certificates.h"

#include "base/ascii.h"
#include "base/decimal.h"
#include "base/hex.h"
#include "stores/server_list_location.h"
#include "stores/whole_file.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <system_error>
#include <vector>

namespace lumo {

namespace {

constexpr std::size_t kSha256Bytes = 32;
constexpr char kEscapeMark = '%';
constexpr char kCommentMark = '#';
constexpr char kSeparator = ' ';
// An escaped host of full capacity, the port and the fingerprint, with room to spare.
constexpr std::size_t kMaxLine = 1024;
constexpr std::string_view kHeader = "# Certificates trusted always: host, port, SHA-256 fingerprint.\n";

struct TrustedServer {
    std::string host; // as HostKey gives it
    std::uint16_t port = 0;
    std::string fingerprint; // canonical
};

// Host names compare without regard to ASCII case, and an IPv6 address may come in brackets.
std::string HostKey(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    std::string key(host);
    std::ranges::transform(key, key.begin(), AsciiLower);
    return key;
}

bool WrittenAsItIs(char c) {
    return c > ' ' && c < 0x7F && c != kEscapeMark && c != kCommentMark;
}

std::string EscapeHost(std::string_view host) {
    std::string escaped;
    for (const char c : host) {
        if (WrittenAsItIs(c)) {
            escaped += c;
            continue;
        }
        escaped += kEscapeMark;
        AppendHexByte(escaped, static_cast<unsigned char>(c));
    }
    return escaped;
}

std::optional<std::string> UnescapeHost(std::string_view text) {
    std::string host;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != kEscapeMark) {
            if (!WrittenAsItIs(text[i]))
                return std::nullopt;
            host += text[i];
            continue;
        }
        if (i + 2 >= text.size())
            return std::nullopt;
        const auto high = HexDigitValue(text[i + 1]);
        const auto low = HexDigitValue(text[i + 2]);
        if (!high || !low)
            return std::nullopt;
        host += static_cast<char>(*high * 16 + *low);
        i += 2;
    }
    return host;
}

bool UsableHost(std::string_view key) {
    return !key.empty() && key.size() <= kTrustedHostCapacity;
}

std::optional<TrustedServer> ParseLine(std::string_view line) {
    if (line.size() > kMaxLine)
        return std::nullopt;
    const std::size_t first = line.find(kSeparator);
    const std::size_t second = first == std::string_view::npos ? first : line.find(kSeparator, first + 1);
    if (second == std::string_view::npos || line.find(kSeparator, second + 1) != std::string_view::npos)
        return std::nullopt;
    const std::optional<std::string> host = UnescapeHost(line.substr(0, first));
    const auto port = ParseUnsignedDecimal<std::uint16_t>(line.substr(first + 1, second - first - 1));
    const std::optional<std::string> fingerprint = CanonicalSha256Fingerprint(line.substr(second + 1));
    if (!host || !port || *port == 0 || !fingerprint)
        return std::nullopt;
    TrustedServer server{HostKey(*host), *port, *fingerprint};
    if (!UsableHost(server.host))
        return std::nullopt;
    return server;
}

struct TrustedServers {
    bool ok = true;
    std::vector<TrustedServer> servers;
    std::string error;
};

TrustedServers ReadServers(const std::filesystem::path& file) {
    const WholeFileRead read = ReadWholeFile(file, kTrustedCertificatesMaxFileSize);
    if (!read.ok)
        return {false, {}, read.error};
    TrustedServers result;
    std::string_view text = read.contents;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (line.empty() || line.front() == kCommentMark)
            continue;
        const std::optional<TrustedServer> server = ParseLine(line);
        if (!server)
            continue;
        const bool known = std::ranges::any_of(result.servers, [&](const TrustedServer& other) {
            return other.host == server->host && other.port == server->port;
        });
        if (!known)
            result.servers.push_back(*server);
    }
    return result;
}

// The folder is made for the user alone when it is new; an existing one is left as it is.
void MakeFolderFor(const std::filesystem::path& file) {
    const std::filesystem::path folder = file.parent_path();
    if (folder.empty())
        return;
    std::error_code ignored;
    std::filesystem::create_directories(folder.parent_path(), ignored);
    ::mkdir(folder.c_str(), S_IRWXU); // if this fails, the write says why
}

WholeFileWrite WriteServers(const std::filesystem::path& file, const std::vector<TrustedServer>& servers) {
    std::string text(kHeader);
    for (const TrustedServer& server : servers) {
        text += EscapeHost(server.host);
        text += kSeparator;
        text += std::to_string(server.port);
        text += kSeparator;
        text += server.fingerprint;
        text += '\n';
    }
    MakeFolderFor(file);
    return ReplaceWholeFile(file, text, NewFilePermissions::OwnerOnly);
}

std::vector<TrustedServer>::iterator Find(std::vector<TrustedServer>& servers, const std::string& host,
                                          std::uint16_t port) {
    return std::ranges::find_if(
        servers, [&](const TrustedServer& server) { return server.host == host && server.port == port; });
}

} // namespace

std::optional<std::string> CanonicalSha256Fingerprint(std::string_view text) {
    std::string digits;
    for (const char c : text) {
        if (c == ':')
            continue;
        if (!HexDigitValue(c) || digits.size() == 2 * kSha256Bytes)
            return std::nullopt;
        digits += AsciiUpper(c);
    }
    if (digits.size() != 2 * kSha256Bytes)
        return std::nullopt;
    std::string canonical;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        if (i > 0)
            canonical += ':';
        canonical.append(digits, i, 2);
    }
    return canonical;
}

TrustedCertificates::TrustedCertificates(std::filesystem::path file) : file_(std::move(file)) {}

TrustedCertificates TrustedCertificates::ForThisUser() {
    return TrustedCertificates(UserConfigDirectory() / kTrustedCertificatesFileName);
}

TrustedCertificates::Lookup TrustedCertificates::TrustedFingerprint(std::string_view host,
                                                                    std::uint16_t port) const {
    TrustedServers read = ReadServers(file_);
    if (!read.ok)
        return {false, std::nullopt, read.error};
    const auto found = Find(read.servers, HostKey(host), port);
    if (found == read.servers.end())
        return {};
    return {true, found->fingerprint, {}};
}

TrustedCertificates::Update TrustedCertificates::TrustAlways(std::string_view host, std::uint16_t port,
                                                             std::string_view fingerprint, Replace replace) {
    const std::string key = HostKey(host);
    if (!UsableHost(key) || port == 0)
        return {Change::Failed, "No server to trust a certificate for: \"" + std::string(host) + "\" port " +
                                    std::to_string(port)};
    const std::optional<std::string> canonical = CanonicalSha256Fingerprint(fingerprint);
    if (!canonical)
        return {Change::Failed, "Not a SHA-256 fingerprint: \"" + std::string(fingerprint) + "\""};

    TrustedServers read = ReadServers(file_);
    if (!read.ok)
        return {Change::Failed, read.error};
    Change change = Change::Added;
    if (const auto found = Find(read.servers, key, port); found == read.servers.end()) {
        read.servers.push_back({key, port, *canonical});
    } else if (found->fingerprint == *canonical) {
        return {Change::AlreadyTrusted, {}};
    } else if (replace == Replace::No) {
        return {Change::KeptOther, {}};
    } else {
        found->fingerprint = *canonical;
        change = Change::Replaced;
    }
    const WholeFileWrite written = WriteServers(file_, read.servers);
    if (!written.ok)
        return {Change::Failed, written.error};
    return {change, {}};
}

TrustedCertificates::Removal TrustedCertificates::Forget(std::string_view host, std::uint16_t port) {
    TrustedServers read = ReadServers(file_);
    if (!read.ok)
        return {false, false, read.error};
    const auto found = Find(read.servers, HostKey(host), port);
    if (found == read.servers.end())
        return {};
    read.servers.erase(found);
    const WholeFileWrite written = WriteServers(file_, read.servers);
    if (!written.ok)
        return {false, false, written.error};
    return {true, true, {}};
}

} // namespace lumo
