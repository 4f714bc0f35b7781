// The driver's URLs: ftp://[user[:password]@]host[:port]/path, the host a name, an IPv4 address, an IPv6
// address in brackets ("[::1]") or the name of a server of the window's list, as plain text functions.
// ftpes:// is the same with explicit TLS required (AUTH TLS on the usual port, 21 unless given), ftps://
// with implicit TLS (TLS from the first byte, on port 990 unless given), sftp:// SFTP over SSH (port 22
// unless given; the path, as with ftp://, relative to the directory the server logs in to).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumo::cli {

enum class UrlScheme { Ftp, Ftpes, Ftps, Sftp };

struct FtpUrl {
    UrlScheme scheme = UrlScheme::Ftp;
    // None: anonymous (sftp://: the local user), or whom a saved server or a netrc names.
    std::optional<std::string> userName;
    std::optional<std::string> password;
    // Percent-decoded; an IPv6 address without its brackets.
    std::string host;
    // False where the host holds what no host name holds (a blank, say): only a saved server's name.
    bool hostIsNetworkName = true;
    std::optional<std::uint16_t> port;
    // Decoded; relative to the login directory unless it starts with "/" (written "%2F" in the URL).
    std::string path;

    bool operator==(const FtpUrl&) const = default;
};

// The URL's parts with user, password, host and path percent-decoded; nullopt with the reason in `error`.
// A decoded CR, LF or NUL is refused: it would end the command that carries it.
std::optional<FtpUrl> ParseFtpUrl(std::string_view text, std::string* error);

// Whether two URLs name the same login on the same server, which one session can serve.
bool SameLogin(const FtpUrl& a, const FtpUrl& b);

struct RemoteFilePath {
    std::string directory; // empty when the file is in the login directory
    std::string fileName;

    bool operator==(const RemoteFilePath&) const = default;
};

// "dir/sub/file" -> {"dir/sub", "file"}, "/file" -> {"/", "file"}, "file" -> {"", "file"}.
RemoteFilePath SplitRemotePath(std::string_view path);

// The directory a listing changes to: the path without a trailing "/" (but "/" itself stays).
std::string ListingDirectory(std::string_view path);

} // namespace lumo::cli
