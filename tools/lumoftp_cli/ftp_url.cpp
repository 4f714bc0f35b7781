/*
 * Takes a URL apart into scheme, login, host, port and path, and offers small helpers for remote
 * paths. ParseFtpUrl first cuts the text at its delimiters and only then sends each piece through
 * PercentDecode, so an escaped delimiter stays part of its piece. Each failure puts its reason in
 * the error text and returns no URL, so a caller gets a complete result or none. SplitRemotePath
 * and ListingDirectory work on the decoded path.
 */
#include "tools/lumoftp_cli/ftp_url.h"

#include "base/ascii.h"
#include "base/decimal.h"
#include "base/hex.h"
#include "net/socket_address.h"

#include <algorithm>
#include <iterator>

namespace lumo::cli {
namespace {

struct SchemeText {
    UrlScheme scheme;
    std::string_view prefix;
};

constexpr SchemeText kSchemes[] = {
    {UrlScheme::Ftp, "ftp://"},
    {UrlScheme::Ftpes, "ftpes://"},
    {UrlScheme::Ftps, "ftps://"},
    {UrlScheme::Sftp, "sftp://"},
};

std::optional<std::string> PercentDecode(std::string_view text, std::string_view what, std::string* error) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded.push_back(text[i]);
            continue;
        }
        // Both digits must lie within the text, so "%4" at its end is refused. The second digit is
        // read only if the first is valid; "%2F" gives 2 * 16 + 15 = 47, the slash.
        const auto high = i + 2 < text.size() ? HexDigitValue(text[i + 1]) : std::nullopt;
        const auto low = high ? HexDigitValue(text[i + 2]) : std::nullopt;
        if (!low) {
            *error = "bad percent escape in the " + std::string(what);
            return std::nullopt;
        }
        decoded.push_back(static_cast<char>(*high * 16 + *low));
        i += 2;
    }
    // The check runs on the decoded text, so it catches both a raw line break and one written
    // "%0A". The explicit length 3 keeps the NUL in the set, where a plain C string would end
    // before it.
    if (decoded.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
        *error = "the " + std::string(what) + " holds a line break or NUL";
        return std::nullopt;
    }
    return decoded;
}

bool IsHostCharacter(char c) {
    return IsAsciiAlphanumeric(c) || c == '.' || c == '-';
}

std::optional<std::uint16_t> ParsePort(std::string_view text) {
    const std::optional<std::uint16_t> port = ParseUnsignedDecimal<std::uint16_t>(text);
    // An empty optional does not equal 0, so a failed parse passes through to the last return;
    // only a parsed zero is turned into a failure here.
    if (port == 0)
        return std::nullopt;
    return port;
}

} // namespace

std::optional<FtpUrl> ParseFtpUrl(std::string_view text, std::string* error) {
    const auto scheme = std::find_if(std::begin(kSchemes), std::end(kSchemes), [&](const SchemeText& known) {
        return StartsWithIgnoringAsciiCase(text, known.prefix);
    });
    if (scheme == std::end(kSchemes)) {
        *error = "the URL must start with ftp://, ftpes://, ftps:// or sftp://";
        return std::nullopt;
    }
    text.remove_prefix(scheme->prefix.size());
    const std::size_t slash = text.find('/');
    std::string_view authority = text.substr(0, slash);
    const std::string_view encodedPath = slash == std::string_view::npos ? "" : text.substr(slash + 1);

    FtpUrl url;
    url.scheme = scheme->scheme;
    // The last "@" separates login and host, so "me:a@b@host" has the password "a@b". The first
    // colon ends the user name, so a password may hold colons too.
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        const std::string_view userInfo = authority.substr(0, at);
        authority.remove_prefix(at + 1);
        const std::size_t colon = userInfo.find(':');
        auto user = PercentDecode(userInfo.substr(0, colon), "user name", error);
        if (!user)
            return std::nullopt;
        if (user->empty()) {
            *error = "the user name is empty";
            return std::nullopt;
        }
        url.userName = std::move(*user);
        // With a colon but nothing after it the password is set and empty; without a colon it
        // stays unset.
        if (colon != std::string_view::npos) {
            auto password = PercentDecode(userInfo.substr(colon + 1), "password", error);
            if (!password)
                return std::nullopt;
            url.password = std::move(*password);
        }
    }

    std::size_t colon = authority.find(':');
    if (authority.starts_with('[')) {
        // An IPv6 address in brackets, a zone written "%25": ftp://[fe80::1%25eth0]:2121/
        const std::size_t close = authority.find(']');
        // If the bracket is never closed, this takes the rest of the authority, and the npos test
        // below refuses it.
        const auto host = PercentDecode(authority.substr(1, close - 1), "host", error);
        if (!host)
            return std::nullopt;
        if (close == std::string_view::npos || !SocketAddress::FromIpv6Text(*host)) {
            *error = "the host in brackets must be an IPv6 address";
            return std::nullopt;
        }
        url.host = *host;
        // The colon found earlier lies inside the address and must be replaced. In "[::1]:2121"
        // the bracket closes at 4, so the port's colon is expected at 5; in "[::1]" 5 is the end,
        // which means no port.
        colon = close + 1;
        if (colon == authority.size()) {
            colon = std::string_view::npos;
        } else if (authority[colon] != ':') {
            *error = "only a port may follow the IPv6 address";
            return std::nullopt;
        }
    } else {
        auto host = PercentDecode(authority.substr(0, colon), "host", error);
        if (!host)
            return std::nullopt;
        if (host->empty()) {
            *error = "the host must be a name, an IPv4 address or an IPv6 address in brackets";
            return std::nullopt;
        }
        url.host = std::move(*host);
        url.hostIsNetworkName = std::all_of(url.host.begin(), url.host.end(), IsHostCharacter);
    }
    if (colon != std::string_view::npos) {
        const auto port = ParsePort(authority.substr(colon + 1));
        if (!port) {
            *error = "the port must be a number from 1 to 65535";
            return std::nullopt;
        }
        url.port = *port;
    }

    const auto path = PercentDecode(encodedPath, "path", error);
    if (!path)
        return std::nullopt;
    url.path = *path;
    return url;
}

// Compares the parts as written: a URL with port 21 and one without a port count as different, and
// so do hosts that differ in case. The path plays no part.
bool SameLogin(const FtpUrl& a, const FtpUrl& b) {
    return a.scheme == b.scheme && a.userName == b.userName && a.password == b.password && a.host == b.host &&
           a.port == b.port;
}

// A path that ends in a slash yields an empty file name: "dir/" gives "dir" and "".
RemoteFilePath SplitRemotePath(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return {"", std::string(path)};
    const std::string_view directory = slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
    return {std::string(directory), std::string(path.substr(slash + 1))};
}

std::string ListingDirectory(std::string_view path) {
    // The size test keeps the last slash, so "//" becomes "/", and it leaves an empty path empty.
    while (path.size() > 1 && path.ends_with('/'))
        path.remove_suffix(1);
    return std::string(path);
}

} // namespace lumo::cli
