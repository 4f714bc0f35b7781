// Where and how a URL's session logs in: the scheme's TLS and default port, --tls, and a saved server's
// encryption and port (the window writes the port it chose for implicit TLS).
#include "stores/server_list_file.h"
#include "tests/support/temp_dir.h"
#include "tools/lumoftp_cli/server_login.h"

#include <gtest/gtest.h>
#include <string>

namespace lumo::cli {
namespace {

// One row gives a URL and the --tls choice, then the encryption and port the login should come to.
struct LoginCase {
    const char* name;
    const char* url;
    FtpSecurity requested; // --tls
    FtpSecurity security;
    std::uint16_t port;
};

// GoogleTest finds this by the argument's type and prints the row's name in messages; without it
// the row would be shown as raw bytes.
void PrintTo(const LoginCase& c, std::ostream* out) {
    *out << c.name;
}

// Writes three saved servers to a list file of its own before each row, so that a URL can name
// them as its host.
class ServerLoginTest : public testing::TestWithParam<LoginCase> {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(dir_.Create("lumo-server-login-", &error)) << error;
        // Both directories are the temporary one, which keeps the user's own server list out of
        // the test.
        const ServerListLocation location(dir_.Path(), dir_.Path(), true);
        ServerList list;
        // A port of 0 means the entry has none of its own: "Plain" and "Offered" are expected on
        // 21. "Device" has one, 2990, which differs from the 990 of implicit TLS, so the two
        // cannot be mistaken for each other.
        for (const auto& [name, security, port] : {std::tuple{"Device", ServerSecurity::ImplicitTls, 2990},
                                                   std::tuple{"Plain", ServerSecurity::None, 0},
                                                   std::tuple{"Offered", ServerSecurity::TlsIfOffered, 0}}) {
            ServerEntry entry = NewServerEntry();
            entry.Name = name;
            entry.Server = "127.0.0.1";
            entry.Port = port;
            entry.Anonymous = true;
            entry.Security = security;
            list.push_back(entry);
        }
        ASSERT_TRUE(SaveServerList(list, location).ok);
        // ResolveLogin is given only the place of the list, so the list must have been saved
        // before this point.
        sources_.serverList = location;
    }

    lumo::test::TempDir dir_;
    LoginSources sources_;
};

TEST_P(ServerLoginTest, SecurityAndPortFollowTheSchemeAndTheSavedServer) {
    const LoginCase& c = GetParam();
    std::string error;
    const std::optional<FtpUrl> url = ParseFtpUrl(c.url, &error);
    // The URL is dereferenced below, so a parse failure has to end the test here; the same holds
    // for the resolution.
    ASSERT_TRUE(url) << error;
    const LoginResolution resolution = ResolveLogin(*url, c.requested, sources_);
    ASSERT_TRUE(resolution.resolved) << resolution.failure;
    EXPECT_EQ(resolution.resolved->security, c.security);
    EXPECT_EQ(resolution.resolved->login.port, c.port);
    // For the saved servers this shows that the entry's address replaced the name in the URL.
    EXPECT_EQ(resolution.resolved->login.host, "127.0.0.1");
}

INSTANTIATE_TEST_SUITE_P(Table, ServerLoginTest,
                         testing::Values(LoginCase{"FtpsIsImplicitOn990", "ftps://127.0.0.1/",
                                                   FtpSecurity::None, FtpSecurity::ImplicitTls, 990},
                                         LoginCase{"FtpsOnTheGivenPort", "ftps://127.0.0.1:2990/",
                                                   FtpSecurity::None, FtpSecurity::ImplicitTls, 2990},
                                         LoginCase{"FtpesIsExplicitOn21", "ftpes://127.0.0.1/",
                                                   FtpSecurity::None, FtpSecurity::TlsRequired, 21},
                                         LoginCase{"FtpWithTlsTry", "ftp://127.0.0.1/",
                                                   FtpSecurity::TlsIfOffered, FtpSecurity::TlsIfOffered, 21},
                                         LoginCase{"SavedImplicitOnItsPort", "ftp://Device/",
                                                   FtpSecurity::TlsRequired, FtpSecurity::ImplicitTls, 2990},
                                         LoginCase{"UrlPortBeforeTheSavedOne", "ftp://Device:3990/",
                                                   FtpSecurity::None, FtpSecurity::ImplicitTls, 3990},
                                         LoginCase{"SavedPlainWithTlsRequired", "ftp://Plain/",
                                                   FtpSecurity::TlsRequired, FtpSecurity::TlsRequired, 21},
                                         LoginCase{"SavedOfferedKeptOverNone", "ftp://Offered/",
                                                   FtpSecurity::None, FtpSecurity::TlsIfOffered, 21},
                                         LoginCase{"FtpesBeforeTheSavedImplicit", "ftpes://Device/",
                                                   FtpSecurity::None, FtpSecurity::TlsRequired, 2990}),
                         [](const testing::TestParamInfo<LoginCase>& caseInfo) {
                             // The name becomes part of the test's name, so it must be unique in
                             // the table and hold only letters, digits and underscores.
                             return std::string(caseInfo.param.name);
                         });

} // namespace
} // namespace lumo::cli
