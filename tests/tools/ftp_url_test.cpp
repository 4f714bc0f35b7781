#include "tools/lumoftp_cli/ftp_url.h"

#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace lumo::cli {

void PrintTo(const FtpUrl& url, std::ostream* out) {
    *out << "{user \"" << url.userName << "\", password " << (url.hasPassword ? "given" : "none")
         << ", host \"" << url.host << "\", port " << url.port << ", path \"" << url.path << "\""
         << (url.tlsRequired ? ", TLS required}" : "}");
}

namespace {

FtpUrl Anonymous(std::string host, std::uint16_t port, std::string path) {
    return {"anonymous", "anonymous@", true, std::move(host), port, std::move(path)};
}

FtpUrl User(std::string user, const std::optional<std::string>& password, std::string host,
            std::string path) {
    return {std::move(user), password.value_or(""), password.has_value(), std::move(host), 21,
            std::move(path)};
}

FtpUrl TlsRequired(FtpUrl url, std::uint16_t port) {
    url.port = port;
    url.tlsRequired = true;
    return url;
}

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
    ASSERT_EQ(url.has_value(), c.expected.has_value()) << c.text << ": " << error;
    if (c.expected)
        EXPECT_EQ(*url, *c.expected);
    else
        EXPECT_FALSE(error.empty());
}

const std::vector<UrlCase> kUrlCases = {
    {"anonymous_root", "ftp://127.0.0.1/", Anonymous("127.0.0.1", 21, "")},
    {"no_path", "ftp://127.0.0.1", Anonymous("127.0.0.1", 21, "")},
    {"scheme_any_case_and_port", "FTP://localhost:2121/dir/file.txt",
     Anonymous("localhost", 2121, "dir/file.txt")},
    {"largest_port", "ftp://h:65535/x", Anonymous("h", 65535, "x")},
    {"user_and_password", "ftp://alice:secret@h/a", User("alice", "secret", "h", "a")},
    {"user_without_password", "ftp://alice@h/a", User("alice", std::nullopt, "h", "a")},
    {"empty_password_is_given", "ftp://alice:@h/", User("alice", "", "h", "")},
    {"decoded_user_and_password", "ftp://a%20b:s%40c%3Ar%25t@h/", User("a b", "s@c:r%t", "h", "")},
    {"password_keeps_later_colons", "ftp://u:p:q@h/", User("u", "p:q", "h", "")},
    {"last_at_ends_the_user_part", "ftp://u:p@w@h/", User("u", "p@w", "h", "")},
    {"absolute_path_escaped", "ftp://h/%2Fetc/motd", Anonymous("h", 21, "/etc/motd")},
    {"decoded_path", "ftp://h/my%20dir/f%C3%A9.txt", Anonymous("h", 21, "my dir/f\xC3\xA9.txt")},
    {"upper_and_lower_hex", "ftp://h/%2a%2A", Anonymous("h", 21, "**")},
    {"ipv6_loopback", "ftp://[::1]:2121/dir/f", Anonymous("::1", 2121, "dir/f")},
    {"ipv6_without_port", "ftp://[2001:db8::7]/", Anonymous("2001:db8::7", 21, "")},
    {"ipv6_without_path", "ftp://[::1]", Anonymous("::1", 21, "")},
    {"ipv6_with_user", "ftp://alice:s@[::1]:21/a", User("alice", "s", "::1", "a")},
    {"ipv6_with_zone", "ftp://[fe80::1%25eth0]:2121/", Anonymous("fe80::1%eth0", 2121, "")},
    {"ipv4_mapped_ipv6", "ftp://[::ffff:127.0.0.1]/", Anonymous("::ffff:127.0.0.1", 21, "")},
    {"ipv6_without_brackets", "ftp://::1/", std::nullopt},
    {"ipv6_unclosed", "ftp://[::1:2121/", std::nullopt},
    {"ipv6_not_an_address", "ftp://[localhost]/", std::nullopt},
    {"ipv4_in_brackets", "ftp://[127.0.0.1]/", std::nullopt},
    {"ipv6_empty", "ftp://[]/", std::nullopt},
    {"ipv6_junk_after", "ftp://[::1]x/", std::nullopt},
    {"ipv6_port_zero", "ftp://[::1]:0/", std::nullopt},
    {"explicit_tls", "ftpes://alice:s@h:2121/a", TlsRequired(User("alice", "s", "h", "a"), 2121)},
    {"explicit_tls_any_case", "FTPES://h/", TlsRequired(Anonymous("h", 21, ""), 21)},
    {"explicit_tls_ipv6", "ftpes://[::1]/f", TlsRequired(Anonymous("::1", 21, "f"), 21)},
    {"implicit_tls_is_not_spoken", "ftps://h/", std::nullopt},
    {"other_scheme", "http://h/", std::nullopt},
    {"no_scheme", "h/file", std::nullopt},
    {"empty_host", "ftp:///file", std::nullopt},
    {"empty_host_with_user", "ftp://u:p@/file", std::nullopt},
    {"host_with_blank", "ftp://h h/", std::nullopt},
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

TEST(ListingDirectoryTest, DropsTrailingSlashesButKeepsTheRoot) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""}, {"/", "/"}, {"dir", "dir"}, {"dir/", "dir"}, {"a/b//", "a/b"}, {"/srv/", "/srv"},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(ListingDirectory(path), expected) << path;
}

} // namespace
} // namespace lumo::cli
