/*
 * Checks which server entries share one saved password. Each case takes two copies of the same
 * account, changes one or both, and compares the verdict of SharePassword with the expected one;
 * both keys are printed on a mismatch. A last test fixes the exact text of a key, since a password
 * filed under one spelling would not be found under another.
 */
#include "stores/password_key.h"

#include <functional>
#include <gtest/gtest.h>

namespace lumo {
namespace {

ServerEntry Account() {
    ServerEntry entry = NewServerEntry();
    entry.Name = "Work";
    entry.Server = "ftp.example.com";
    entry.Port = 21;
    entry.User = "alice";
    return entry;
}

// The two functions edit the first and the second entry before they are compared. The name becomes
// part of the test's name, so it must be unique and made of letters and digits.
struct KeyCase {
    const char* name;
    std::function<void(ServerEntry&)> first;
    std::function<void(ServerEntry&)> second;
    bool shared;
};

class PasswordKeyTest : public testing::TestWithParam<KeyCase> {};

TEST_P(PasswordKeyTest, SharedOnlyByTheSameAccount) {
    ServerEntry first = Account();
    ServerEntry second = Account();
    GetParam().first(first);
    GetParam().second(second);
    EXPECT_EQ(SharePassword(first, second), GetParam().shared)
        << PasswordKey(first) << " / " << PasswordKey(second);
}

// Leaves an entry as Account() made it.
const auto kSame = [](ServerEntry&) {};

INSTANTIATE_TEST_SUITE_P(
    Cases, PasswordKeyTest,
    testing::Values(
        KeyCase{"SameEntry", kSame, kSame, true},
        KeyCase{"RenamedEntry", kSame, [](ServerEntry& e) { e.Name = "Office"; }, true},
        KeyCase{"OtherFieldsDoNotMatter", kSame,
                [](ServerEntry& e) {
                    // None of these fields says which account is meant, so changing them must not
                    // cut an entry off from its password.
                    e.Description = "d";
                    e.InitialDir = "/x";
                    e.Account = "a";
                    e.SavePassword = false;
                },
                true},
        KeyCase{"SameNameOtherServer", kSame, [](ServerEntry& e) { e.Server = "ftp.example.org"; }, false},
        KeyCase{"SameNameOtherUser", kSame, [](ServerEntry& e) { e.User = "bob"; }, false},
        KeyCase{"SameNameOtherPort", kSame, [](ServerEntry& e) { e.Port = 2121; }, false},
        KeyCase{"PortZeroIsTwentyOne", kSame, [](ServerEntry& e) { e.Port = 0; }, true},
        KeyCase{"HostCaseIgnored", kSame, [](ServerEntry& e) { e.Server = "FTP.Example.COM"; }, true},
        KeyCase{"UserCaseKept", kSame, [](ServerEntry& e) { e.User = "Alice"; }, false},
        KeyCase{"AtSignMovedBetweenUserAndServer",
                [](ServerEntry& e) {
                    // Joined without escaping, both entries would read "a@b@c" and one account
                    // would get the other's password.
                    e.User = "a@b";
                    e.Server = "c";
                },
                [](ServerEntry& e) {
                    e.User = "a";
                    e.Server = "b@c";
                },
                false},
        KeyCase{"ColonMovedBetweenServerAndPort",
                [](ServerEntry& e) {
                    e.Server = "h:1";
                    e.Port = 2;
                },
                [](ServerEntry& e) {
                    e.Server = "h";
                    e.Port = 12;
                },
                false},
        KeyCase{"EscapeLookalikeInUser", [](ServerEntry& e) { e.User = "%41"; },
                [](ServerEntry& e) { e.User = "A"; }, false},
        KeyCase{"DifferentNonUtf8Bytes", [](ServerEntry& e) { e.User = "\xFE"; },
                [](ServerEntry& e) { e.User = "\xFF"; }, false}),
    [](const testing::TestParamInfo<KeyCase>& row) { return std::string(row.param.name); });

TEST(PasswordKey, IsPlainAsciiNamingTheAccount) {
    ServerEntry entry = Account();
    entry.User = "j\xC3\xB6rg k";
    // Escaping works byte by byte: the two UTF-8 bytes C3 B6 become "%C3%B6" and the blank "%20".
    // The port is written out even though 21 is the default.
    EXPECT_EQ(PasswordKey(entry), "ftp://j%C3%B6rg%20k@ftp.example.com:21");
}

} // namespace
} // namespace lumo
