#include "stores/app_settings.h"
#include "window/url_login.h"

#include <gtest/gtest.h>
#include <ostream>

namespace lumo {
namespace {

ServerEntry Saved(const std::string& name, const std::string& server, std::int32_t port,
                  const std::string& user) {
    ServerEntry entry = NewServerEntry();
    entry.Name = name;
    entry.Server = server;
    entry.Port = port;
    entry.User = user;
    entry.Anonymous = user == "anonymous";
    entry.InitialDir = "saved/dir";
    entry.Security = ServerSecurity::None;
    entry.SavePassword = true;
    return entry;
}

// The list every case looks in.
ServerList SavedServers() {
    ServerEntry implicit = Saved("Implicit", "secure.example.org", 0, "carol");
    implicit.Security = ServerSecurity::ImplicitTls;
    return {Saved("Alice at 2121", "files.example.org", 2121, "alice"),
            Saved("Bob at 21", "Files.Example.org", 0, "bob"),
            Saved("Anonymous at 21", "files.example.org", 21, "anonymous"), implicit};
}

struct UrlCase {
    const char* name;
    const char* address;
    const char* savedName; // the saved server used, or nullptr for a new entry
    const char* server;
    std::int32_t port;
    const char* user;
    bool anonymous;
    const char* initialDir;
    ServerSecurity security;

    friend void PrintTo(const UrlCase& c, std::ostream* out) { *out << c.address; }
};

class LoginForUrlTest : public testing::TestWithParam<UrlCase> {};

TEST_P(LoginForUrlTest, LogsInAsTheAddressSays) {
    const UrlCase& c = GetParam();
    const UrlLogin login = LoginForUrl(QString::fromUtf8(c.address), SavedServers());
    ASSERT_TRUE(login.error.isEmpty()) << login.error.toStdString();
    EXPECT_EQ(login.saved, c.savedName != nullptr);
    if (c.savedName) {
        EXPECT_EQ(login.entry.Name, c.savedName);
    }
    EXPECT_EQ(login.entry.Server, c.server);
    EXPECT_EQ(login.entry.Port, c.port);
    EXPECT_EQ(login.entry.User, c.user);
    EXPECT_EQ(login.entry.Anonymous, c.anonymous);
    EXPECT_EQ(login.entry.InitialDir, c.initialDir);
    EXPECT_EQ(login.entry.Security, c.security);
}

const ServerSecurity kNewEntrySecurity = NewServerEntry().Security;

INSTANTIATE_TEST_SUITE_P(
    Addresses, LoginForUrlTest,
    testing::Values(UrlCase{"SavedByHostPortAndUser", "ftp://alice@files.example.org:2121/", "Alice at 2121",
                            "files.example.org", 2121, "alice", false, "saved/dir", ServerSecurity::None},
                    UrlCase{"SavedByHostAndPortAlone", "ftp://files.example.org:2121", "Alice at 2121",
                            "files.example.org", 2121, "alice", false, "saved/dir", ServerSecurity::None},
                    UrlCase{"HostCaseAsideAndPortZeroIs21", "ftp://bob@FILES.example.org/pub", "Bob at 21",
                            "Files.Example.org", 0, "bob", false, "pub", ServerSecurity::None},
                    UrlCase{"AnonymousFindsTheAnonymousEntry", "ftp://anonymous@files.example.org/",
                            "Anonymous at 21", "files.example.org", 21, "anonymous", true, "saved/dir",
                            ServerSecurity::None},
                    UrlCase{"FtpesRequiresTlsOfASavedServer", "ftpes://bob@files.example.org/", "Bob at 21",
                            "Files.Example.org", 0, "bob", false, "saved/dir", ServerSecurity::TlsRequired},
                    UrlCase{"ImplicitEntryOnItsOwnPortStaysImplicit", "ftpes://secure.example.org:990/",
                            "Implicit", "secure.example.org", 0, "carol", false, "saved/dir",
                            ServerSecurity::ImplicitTls},
                    UrlCase{"OtherUserIsANewEntry", "ftp://dave@files.example.org:2121/in%20box", nullptr,
                            "files.example.org", 2121, "dave", false, "in box", kNewEntrySecurity},
                    UrlCase{"OtherPortIsANewEntry", "ftp://files.example.org:2122/", nullptr,
                            "files.example.org", 2122, "anonymous", true, "", kNewEntrySecurity},
                    UrlCase{"AbsolutePathAsPercent2F", "ftp://127.0.0.1/%2Fsrv/ftp", nullptr, "127.0.0.1", 21,
                            "anonymous", true, "/srv/ftp", kNewEntrySecurity},
                    UrlCase{"BracketedIpv6", "ftpes://[::1]:2121/", nullptr, "::1", 2121, "anonymous", true,
                            "", ServerSecurity::TlsRequired}),
    [](const testing::TestParamInfo<UrlCase>& row) { return std::string(row.param.name); });

TEST(LoginForUrl, PasswordOfTheAddressIsUsedAndNotSaved) {
    const UrlLogin saved = LoginForUrl("ftp://alice:s%3Acret@files.example.org:2121/", SavedServers());
    EXPECT_TRUE(saved.saved);
    EXPECT_EQ(saved.entry.Password, "s:cret");
    EXPECT_TRUE(saved.entry.SavePassword); // the entry's own password: the keyring is not asked

    const UrlLogin typed = LoginForUrl("ftp://erin@127.0.0.1/", {});
    EXPECT_TRUE(typed.entry.Password.empty());
    EXPECT_FALSE(typed.entry.SavePassword); // asked before the login

    const UrlLogin anonymous = LoginForUrl("ftp://ftp:me%40example.com@127.0.0.1/", {});
    EXPECT_TRUE(anonymous.entry.Anonymous);
    EXPECT_EQ(anonymous.entry.EMail, "me@example.com");
    EXPECT_EQ(LoginForUrl("ftp://127.0.0.1/", {}).entry.EMail, DefaultAnonymousEMail);
}

TEST(LoginForUrl, RefusesWhatIsNoFtpAddress) {
    for (const char* address : {"http://files.example.org/", "ftps://files.example.org/", "ftp:///pub",
                                "/home/user/file.txt", "ftp://files.example.org/a%0D%0ADELE%20x",
                                "ftp://us%0Aer@files.example.org/", "ftp://files.example.org:99999/"}) {
        SCOPED_TRACE(address);
        const UrlLogin login = LoginForUrl(QString::fromUtf8(address), SavedServers());
        EXPECT_FALSE(login.error.isEmpty());
    }
}

} // namespace
} // namespace lumo
