// The driver's URLs: ftp://[user[:password]@]host[:port]/path, the host a name, an IPv4 address or an IPv6
// address in brackets ("[::1]"), as plain text functions. ftpes:// is the same with explicit TLS required
// (AUTH TLS on the usual port, 21 unless given).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumo::cli {

struct FtpUrl {
    std::string userName; // "anonymous" when the URL names no user
    std::string password; // "anonymous@" for an anonymous login
    bool hasPassword = false;
    std::string host; // an IPv6 address without its brackets
    std::uint16_t port = 21;
    // Decoded; relative to the login directory unless it starts with "/" (written "%2F" in the URL).
    std::string path;
    bool tlsRequired = false; // ftpes://

    bool operator==(const FtpUrl&) const = default;
};

// The URL's parts with user, password and path percent-decoded; nullopt with the reason in `error`.
// A decoded CR, LF or NUL is refused: it would end the command that carries it.
std::optional<FtpUrl> ParseFtpUrl(std::string_view text, std::string* error);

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
