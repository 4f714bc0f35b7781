/*
 * Checks how an FTP or SFTP URL is taken apart, and the small helpers that work on the result. The
 * main table pairs a text with the FtpUrl it must give, or with nullopt where it must be refused;
 * builder functions make the expected values, and one parameterised test compares them whole. The
 * later tests cover splitting a remote path into directory and file, deciding whether two URLs can
 * share a login, and trimming a directory for a listing. Nothing here touches the network.
 */
#include "tools/lumoftp_cli/ftp_url.h"

#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace lumo::cli {

// Called by GoogleTest when a comparison fails. It is found through the namespace of FtpUrl, so it
// must stay outside the unnamed namespace below. The password's text is left out of the output:
// two URLs that differ just there print alike, and the reader has to look at the row.
void PrintTo(const FtpUrl& url, std::ostream* out) {
    static const char* const kSchemes[] = {"ftp", "ftpes", "ftps"};
    *out << "{" << kSchemes[static_cast<int>(url.scheme)] << ", user "
         << (url.userName ? "\"" + *url.userName + "\"" : std::string("none")) << ", password "
         << (url.password ? "given" : "none") << ", host \"" << url.host << "\""
         << (url.hostIsNetworkName ? "" : " (a saved server's name only)") << ", port "
         << (url.port ? std::to_string(*url.port) : std::string("none")) << ", path \"" << url.path << "\"}";
}

namespace {

// The base of all expected values. User and password stay unset, and the scheme and
// hostIsNetworkName keep their defaults until WithScheme or SavedName changes them.
FtpUrl Anonymous(std::string host, std::optional<std::uint16_t> port, std::string path) {
    FtpUrl url;
    url.host = std::move(host);
    url.port = port;
    url.path = std::move(path);
    return url;
}

// The password is optional because absent and empty are different results: "alice@h" gives
// nullopt, "alice:@h" gives an empty string. The port comes last so that most rows can leave it
// out.
FtpUrl User(std::string user, std::optional<std::string> password, std::string host, std::string path,
            std::optional<std::uint16_t> port = std::nullopt) {
    FtpUrl url = Anonymous(std::move(host), port, std::move(path));
    url.userName = std::move(user);
    url.password = std::move(password);
    return url;
}

FtpUrl WithScheme(FtpUrl url, UrlScheme scheme) {
    url.scheme = scheme;
    return url;
}

// For a host part that cannot be a network name, such as "h h", and so can only match a saved
// server. A plain word such as "Archive" may be either, and its row therefore uses Anonymous.
FtpUrl SavedName(std::string name, std::string path) {
    FtpUrl url = Anonymous(std::move(name), std::nullopt, std::move(path));
    url.hostIsNetworkName = false;
    return url;
}

// A text and its result. The id ends up in the test's name and must be unique, made of letters,
// digits and underscores.
struct UrlCase {
    std::string id;
    std::string text;
    std::optional<FtpUrl> expected; // nullopt: refused
};

class FtpUrlTest : public testing::TestWithParam<UrlCase> {};

TEST_P(FtpUrlTest, ParsesOrRefuses) {
    const UrlCase& c = GetParam();
    std::string error;
    const std::optional<FtpUrl> url = ParseFtpUrl(c.text, &error);
    // Stops the test if one side has a value and the other has not. After it, a set expectation
    // means that url is set too, so both can be dereferenced below.
    ASSERT_EQ(url.has_value(), c.expected.has_value()) << c.text << ": " << error;
    // A refusal must also leave a message in error; returning nullopt alone is not enough.
    if (c.expected)
        EXPECT_EQ(*url, *c.expected);
    else
        EXPECT_FALSE(error.empty());
}

// Splitting comes before decoding. In "a%20b:s%40c%3Ar%25t@h" the sole bare @ and colon divide the
// parts, and the password then decodes to "s@c:r%t". The last @ ends the user part and the first
// colon the user name, so "u:p@w@h" has the password "p@w". The slash after the host is not part
// of the path: an absolute one needs %2F. Ports run from 1 to 65535, and line breaks or NUL are
// refused even when escaped, since they could end a command early.
const std::vector<UrlCase> kUrlCases = {
    {"anonymous_root", "ftp://127.0.0.1/", Anonymous("127.0.0.1", std::nullopt, "")},
    {"no_path", "ftp://127.0.0.1", Anonymous("127.0.0.1", std::nullopt, "")},
    {"scheme_any_case_and_port", "FTP://localhost:2121/dir/file.txt",
     Anonymous("localhost", 2121, "dir/file.txt")},
    {"largest_port", "ftp://h:65535/x", Anonymous("h", 65535, "x")},
    {"user_and_password", "ftp://alice:secret@h/a", User("alice", "secret", "h", "a")},
    {"user_without_password", "ftp://alice@h/a", User("alice", std::nullopt, "h", "a")},
    {"empty_password_is_given", "ftp://alice:@h/", User("alice", "", "h", "")},
    {"decoded_user_and_password", "ftp://a%20b:s%40c%3Ar%25t@h/", User("a b", "s@c:r%t", "h", "")},
    {"password_keeps_later_colons", "ftp://u:p:q@h/", User("u", "p:q", "h", "")},
    {"last_at_ends_the_user_part", "ftp://u:p@w@h/", User("u", "p@w", "h", "")},
    {"absolute_path_escaped", "ftp://h/%2Fetc/motd", Anonymous("h", std::nullopt, "/etc/motd")},
    {"decoded_path", "ftp://h/my%20dir/f%C3%A9.txt", Anonymous("h", std::nullopt, "my dir/f\xC3\xA9.txt")},
    {"upper_and_lower_hex", "ftp://h/%2a%2A", Anonymous("h", std::nullopt, "**")},
    {"ipv6_loopback", "ftp://[::1]:2121/dir/f", Anonymous("::1", 2121, "dir/f")},
    {"ipv6_without_port", "ftp://[2001:db8::7]/", Anonymous("2001:db8::7", std::nullopt, "")},
    {"ipv6_without_path", "ftp://[::1]", Anonymous("::1", std::nullopt, "")},
    {"ipv6_with_user", "ftp://alice:s@[::1]:21/a", User("alice", "s", "::1", "a", 21)},
    {"ipv6_with_zone", "ftp://[fe80::1%25eth0]:2121/", Anonymous("fe80::1%eth0", 2121, "")},
    {"ipv4_mapped_ipv6", "ftp://[::ffff:127.0.0.1]/", Anonymous("::ffff:127.0.0.1", std::nullopt, "")},
    {"ipv6_without_brackets", "ftp://::1/", std::nullopt},
    {"ipv6_unclosed", "ftp://[::1:2121/", std::nullopt},
    {"ipv6_not_an_address", "ftp://[localhost]/", std::nullopt},
    {"ipv4_in_brackets", "ftp://[127.0.0.1]/", std::nullopt},
    {"ipv6_empty", "ftp://[]/", std::nullopt},
    {"ipv6_junk_after", "ftp://[::1]x/", std::nullopt},
    {"ipv6_port_zero", "ftp://[::1]:0/", std::nullopt},
    {"explicit_tls", "ftpes://alice:s@h:2121/a",
     WithScheme(User("alice", "s", "h", "a", 2121), UrlScheme::Ftpes)},
    {"explicit_tls_any_case", "FTPES://h/", WithScheme(Anonymous("h", std::nullopt, ""), UrlScheme::Ftpes)},
    {"explicit_tls_ipv6", "ftpes://[::1]/f",
     WithScheme(Anonymous("::1", std::nullopt, "f"), UrlScheme::Ftpes)},
    {"implicit_tls", "ftps://h/", WithScheme(Anonymous("h", std::nullopt, ""), UrlScheme::Ftps)},
    {"implicit_tls_with_port", "FTPS://u:p@h:2990/x",
     WithScheme(User("u", "p", "h", "x", 2990), UrlScheme::Ftps)},
    {"sftp", "sftp://alice@h:2222/a/b",
     WithScheme(User("alice", std::nullopt, "h", "a/b", 2222), UrlScheme::Sftp)},
    {"sftp_any_case_ipv6", "SFTP://[::1]/", WithScheme(Anonymous("::1", std::nullopt, ""), UrlScheme::Sftp)},
    {"ssh_is_no_scheme", "ssh://h/", std::nullopt},
    // The name of a server of the window's list stands for its host, blanks and all.
    {"saved_server_name", "ftp://Archive/pub/x", Anonymous("Archive", std::nullopt, "pub/x")},
    {"saved_server_name_with_blanks", "ftp://Demo%20server%20(this%20computer)/f",
     SavedName("Demo server (this computer)", "f")},
    {"saved_server_name_typed_with_a_blank", "ftp://h h/", SavedName("h h", "")},
    {"saved_server_name_with_a_colon", "ftp://a%3Ab:2121/",
     [] {
         // The escaped colon belongs to the name and the bare one starts the port, so "a%3Ab:2121"
         // is host "a:b" with port 2121. SavedName takes no port, hence the separate assignment.
         FtpUrl url = SavedName("a:b", "");
         url.port = 2121;
         return url;
     }()},
    {"line_feed_in_host", "ftp://a%0Ab/", std::nullopt},
    {"other_scheme", "http://h/", std::nullopt},
    {"no_scheme", "h/file", std::nullopt},
    {"empty_host", "ftp:///file", std::nullopt},
    {"empty_host_with_user", "ftp://u:p@/file", std::nullopt},
    {"port_zero", "ftp://h:0/", std::nullopt},
    {"port_too_large", "ftp://h:65536/", std::nullopt},
    {"port_not_a_number", "ftp://h:ftp/", std::nullopt},
    {"port_empty", "ftp://h:/", std::nullopt},
    {"port_signed", "ftp://h:+21/", std::nullopt},
    {"empty_user", "ftp://:secret@h/", std::nullopt},
    {"bad_escape", "ftp://h/%zz", std::nullopt},
    {"cut_escape", "ftp://h/a%4", std::nullopt},
    {"line_break_in_path", "ftp://h/a%0D%0ADELE%20b", std::nullopt},
    {"line_feed_in_user", "ftp://u%0A:p@h/", std::nullopt},
    {"line_feed_in_password", "ftp://u:p%0AQUIT@h/", std::nullopt},
    {"nul_in_path", "ftp://h/a%00b", std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Table, FtpUrlTest, testing::ValuesIn(kUrlCases),
                         [](const testing::TestParamInfo<UrlCase>& row) { return row.param.id; });

// Just the last slash divides, so "a/b/c.txt" gives "a/b" and "c.txt". For "/file" the directory
// must be "/" and not empty, or the root would be confused with a path that names no directory.
// "dir/" leaves the file name empty.
TEST(SplitRemotePathTest, SplitsAtTheLastSlash) {
    const std::vector<std::pair<std::string, RemoteFilePath>> cases = {
        {"file.bin", {"", "file.bin"}},
        {"dir/file.bin", {"dir", "file.bin"}},
        {"a/b/c.txt", {"a/b", "c.txt"}},
        {"/file", {"/", "file"}},
        {"/srv/ftp/f", {"/srv/ftp", "f"}},
        {"dir/", {"dir", ""}},
        {"", {"", ""}},
    };
    for (const auto& [path, expected] : cases) {
        const RemoteFilePath split = SplitRemotePath(path);
        EXPECT_EQ(split.directory, expected.directory) << path;
        EXPECT_EQ(split.fileName, expected.fileName) << path;
    }
}

// The paths differ in the pairs that must match, which shows that they play no part in the
// comparison.
TEST(SameLoginTest, SameSchemeUserPasswordHostAndPort) {
    std::string error;
    // value() throws if a text is refused, so a mistyped URL fails the test instead of comparing
    // empty results.
    const auto url = [&](const char* text) { return ParseFtpUrl(text, &error).value(); };
    EXPECT_TRUE(SameLogin(url("ftp://u:p@h:21/a/x"), url("ftp://u:p@h:21/b/y")));
    EXPECT_TRUE(SameLogin(url("ftp://h/a"), url("ftp://h/b")));
    for (const char* other : {"ftpes://u:p@h:21/", "ftp://v:p@h:21/", "ftp://u:q@h:21/", "ftp://u:p@g:21/",
                              "ftp://u:p@h:2121/", "ftp://u:p@h/", "ftp://u@h:21/"}) {
        SCOPED_TRACE(other);
        EXPECT_FALSE(SameLogin(url("ftp://u:p@h:21/"), url(other)));
    }
}

// All trailing slashes go, so "a/b//" becomes "a/b", but "/" stays, because an empty string is a
// different directory from the root.
TEST(ListingDirectoryTest, DropsTrailingSlashesButKeepsTheRoot) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""}, {"/", "/"}, {"dir", "dir"}, {"dir/", "dir"}, {"a/b//", "a/b"}, {"/srv/", "/srv"},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(ListingDirectory(path), expected) << path;
}

} // namespace
} // namespace lumo::cli
