// The known-hosts store: lines as OpenSSH writes them (patterns, ports, hashed names, markers), what the
// files say of a server's key, and our own file kept as keys are trusted always. Base64, which its lines
// use, with it.
#include "base/base64.h"
#include "stores/known_hosts.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace lumo {
namespace {

using test::ReadWholeFile;
using test::TempDir;
using test::WriteWholeFile;

// An ssh-ed25519 key blob in the form a known-hosts line holds. The type name is also inside the
// blob, which is why the same text after "ssh-rsa" is refused as a mismatch further down.
constexpr const char* kKeyA = "AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl";

// Builds a blob in SSH wire form: a four-byte big-endian length stands before the type name and
// again before the key bytes. The size 19 is passed because the literal begins with NUL bytes,
// which would end a C string at once: 4 + 11 for the name, then 4 for the second length, 0x20 =
// 32. Different fill letters give different keys of one type.
HostKey Ed25519(char fill) {
    return {"ssh-ed25519", std::string("\0\0\0\x0bssh-ed25519\0\0\0\x20", 19) + std::string(32, fill)};
}

HostKey KeyA() {
    return {"ssh-ed25519", *Base64Decode(kKeyA)};
}

// 0x13 = 19 is the length of the type name. The literal is split after it because the "e" that
// follows is a hex digit and would be taken into the escape. The 20 filler bytes are no real curve
// point; these tests need only the type name in front to be right.
HostKey Ecdsa() {
    return {"ecdsa-sha2-nistp256",
            std::string("\0\0\0\x13", 4) + "ecdsa-sha2-nistp256" + std::string(20, 'e')};
}

// Gives one line without its line feed. Empty hosts leave a leading space, which callers that put
// a marker in front cut off with substr(1).
std::string Line(const std::string& hosts, const HostKey& key) {
    return hosts + " " + key.type + " " + Base64Encode(key.blob);
}

TEST(Base64, RoundTripsAndRejects) {
    // The lengths cover each remainder modulo 3, so two, one and no padding signs all occur. The
    // last row passes its size to keep the leading NUL byte.
    struct Case {
        std::string bytes;
        const char* text;
    } cases[] = {{"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
                 {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {std::string("\0\xff\x10", 3), "AP8Q"}};
    for (const Case& row : cases) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(Base64Encode(row.bytes), row.text);
        EXPECT_EQ(Base64Decode(row.text), row.bytes);
    }
    // Padding can be left out when encoding, and the decoder takes text without it.
    EXPECT_EQ(Base64Encode("fo", false), "Zm8");
    EXPECT_EQ(Base64Decode("Zm8"), "fo");
    // In order: six bits are too few for a byte; a character outside the alphabet; padding before
    // the end; leftover bits that are not zero ("h" is 33, whose low four bits are 0001, where the
    // "g" of "Zg==" leaves 0000); one padding sign too many.
    for (const char* bad : {"Z", "Zm9v!", "Zm=v", "Zh==", "Zm8=="})
        EXPECT_FALSE(Base64Decode(bad)) << bad;
}

// This name is what host patterns are compared with: lower case, bare on port 22 and "[host]:port"
// on another port. Brackets given around an IPv6 address are dropped on port 22, so both spellings
// of an address find the same line.
TEST(KnownHostName, PortAndCase) {
    EXPECT_EQ(KnownHostName("Example.ORG", 22), "example.org");
    EXPECT_EQ(KnownHostName("example.org", 2222), "[example.org]:2222");
    EXPECT_EQ(KnownHostName("[::1]", 22), "::1");
    EXPECT_EQ(KnownHostName("::1", 2200), "[::1]:2200");
}

TEST(KnownHostLine, ReadsWhatOpenSshWrites) {
    // The hosts field stays one unsplit list. Words after the key are a comment, and the carriage
    // return of a file with CRLF line ends must not spoil the line.
    const std::optional<KnownHostLine> plain =
        ParseKnownHostLine(std::string("a.org,b.org ") + "ssh-ed25519 " + kKeyA + " comment words\r");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->marker, KnownHostLine::Marker::None);
    EXPECT_EQ(plain->hosts, "a.org,b.org");
    EXPECT_EQ(plain->key.type, "ssh-ed25519");
    EXPECT_EQ(plain->key.blob, KeyA().blob);
    const std::optional<KnownHostLine> revoked =
        ParseKnownHostLine(std::string("@revoked * ssh-ed25519 ") + kKeyA);
    ASSERT_TRUE(revoked);
    EXPECT_EQ(revoked->marker, KnownHostLine::Marker::Revoked);
    // Each of these lacks a field, carries a key that does not decode or fit its type, or has a
    // marker that is not understood. Such a marker drops the whole line; reading on without it
    // would turn the line into a plain trusted key.
    const char* skipped[] = {
        "",
        "   ",
        "# a comment",
        "host-only",
        "host ssh-ed25519",
        "host ssh-ed25519 !!notbase64",
        "host ssh-rsa AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl", // type mismatch
        // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one line, in two pieces to fit
        "@unknown-marker host ssh-ed25519 "
        "AAAAC3NzaC1lZDI1NTE5AAAAIOMqqnkVzrm0SdG6UOoqKLsabgH5C9okWi0dh2l9GKJl",
    };
    for (const char* line : skipped)
        EXPECT_FALSE(ParseKnownHostLine(line)) << line;
}

TEST(KnownHostPattern, Matches) {
    struct Case {
        const char* hosts;
        const char* name;
        bool matches;
    } cases[] = {
        {"example.org", "example.org", true},
        {"EXAMPLE.org", "example.org", true},
        {"other.org,example.org", "example.org", true},
        {"example.org", "[example.org]:2222", false},
        {"[example.org]:2222", "[example.org]:2222", true},
        {"*.example.org", "ftp.example.org", true},
        {"*.example.org", "example.org", false},
        {"ftp?.example.org", "ftp1.example.org", true},
        {"ftp?.example.org", "ftp12.example.org", false},
        {"*.example.org,!secret.example.org", "secret.example.org", false},
        {"*.example.org,!secret.example.org", "open.example.org", true},
        {"!secret.example.org", "open.example.org", false},
        // ssh-keygen -H of "example.org" and of "[127.0.0.1]:2222".
        {"|1|J3TKFVTqGig0kI9KDLJjFcfqBl0=|H10+gJTh+FoN7YgIOt8Cm9EKZJg=", "example.org", true},
        {"|1|J3TKFVTqGig0kI9KDLJjFcfqBl0=|H10+gJTh+FoN7YgIOt8Cm9EKZJg=", "example.com", false},
        {"|1|zEeSEqNoBJtntnCua2pg7jAe6So=|TG4TKwVdTYF96jNvLDV9y8RhQG0=", "[127.0.0.1]:2222", true},
        {"|1|zEeSEqNoBJtntnCua2pg7jAe6So=|TG4TKwVdTYF96jNvLDV9y8RhQG0=", "127.0.0.1", false},
        {"|1|broken", "example.org", false},
    };
    for (const Case& row : cases)
        EXPECT_EQ(KnownHostPatternMatches(row.hosts, row.name), row.matches)
            << row.hosts << " / " << row.name;
}

class KnownHostsTest : public ::testing::Test {
protected:
    // Not created here: a test that needs the file writes it, and others rely on its absence.
    std::string UserFile() const { return dir_.Join("ssh_known_hosts").string(); }
    // Lies two folders deep in a fresh directory, so the first TrustAlways has to create the
    // folders too.
    std::string OwnFile() const { return dir_.Join("config/lumoftp/known-hosts").string(); }
    // Each call makes a new store, so what one store has read cannot help the next one.
    KnownHosts Store() const { return KnownHosts({UserFile()}, OwnFile()); }

    TempDir dir_{"lumo-known-hosts-"};
};

TEST_F(KnownHostsTest, Verdicts) {
    ASSERT_TRUE(WriteWholeFile(UserFile(), "# mine\n" + Line("example.org", KeyA()) + "\n" +
                                               Line("[example.org]:2222", Ed25519('b')) + "\n" +
                                               Line("multi.org", Ecdsa()) + "\n" + Line("multi.org", KeyA()) +
                                               "\n" + "@cert-authority *.org " +
                                               Line("", Ed25519('c')).substr(1) + "\n" + "@revoked * " +
                                               Line("", Ed25519('r')).substr(1) + "\n"));
    struct Case {
        const char* name;
        const char* host;
        std::uint16_t port;
        HostKey key;
        KnownHostsVerdict::Status status;
    } cases[] = {
        {"known", "example.org", 22, KeyA(), KnownHostsVerdict::Status::Known},
        {"known, any case", "EXAMPLE.org", 22, KeyA(), KnownHostsVerdict::Status::Known},
        {"changed", "example.org", 22, Ed25519('z'), KnownHostsVerdict::Status::Changed},
        {"other port known apart", "example.org", 2222, Ed25519('b'), KnownHostsVerdict::Status::Known},
        {"other port changed", "example.org", 2222, KeyA(), KnownHostsVerdict::Status::Changed},
        {"only another type", "example.org", 22, Ecdsa(), KnownHostsVerdict::Status::OtherTypesKnown},
        {"one of two lines", "multi.org", 22, KeyA(), KnownHostsVerdict::Status::Known},
        {"unknown", "elsewhere.net", 22, KeyA(), KnownHostsVerdict::Status::Unknown},
        {"a certificate authority is no host key", "some.org", 22, Ed25519('c'),
         KnownHostsVerdict::Status::Unknown},
        {"revoked", "elsewhere.net", 22, Ed25519('r'), KnownHostsVerdict::Status::Revoked},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const KnownHostsVerdict verdict = Store().Check(row.host, row.port, row.key);
        EXPECT_EQ(verdict.status, row.status);
        EXPECT_TRUE(verdict.errors.empty());
    }
    // The place is given as file and line, counted from 1 with comment lines included, so that a
    // user can find the line to correct.
    const KnownHostsVerdict changed = Store().Check("example.org", 22, Ed25519('z'));
    EXPECT_EQ(changed.where, UserFile() + ":2");
    EXPECT_EQ(changed.knownKey.blob, KeyA().blob);
    const KnownHostsVerdict other = Store().Check("example.org", 22, Ecdsa());
    EXPECT_EQ(other.knownTypes, std::vector<std::string>{"ssh-ed25519"});
    // The authority and revoked lines also match multi.org and carry ssh-ed25519 keys, yet the
    // type is listed just once, from the plain line.
    EXPECT_EQ(Store().KeyTypesFor("multi.org", 22),
              (std::vector<std::string>{"ecdsa-sha2-nistp256", "ssh-ed25519"}));
}

// A missing file is the normal state of a new user and no error, unlike one that exists and cannot
// be read.
TEST_F(KnownHostsTest, NoFilesKnowNothing) {
    const KnownHostsVerdict verdict = Store().Check("example.org", 22, KeyA());
    EXPECT_EQ(verdict.status, KnownHostsVerdict::Status::Unknown);
    EXPECT_TRUE(verdict.errors.empty());
}

TEST_F(KnownHostsTest, TrustAlwaysKeepsOurOwnFile) {
    KnownHosts store = Store();
    EXPECT_EQ(store.TrustAlways("Example.org", 2222, KeyA()).change, KnownHosts::Change::Added);
    struct stat status {};
    ASSERT_EQ(::stat(OwnFile().c_str(), &status), 0);
    // Readable and writable by the owner alone, whatever other permissions a default creation mode
    // would grant.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // The same store sees the key it has just written. Trust covers the port it was given for, so
    // port 22 of the same host stays unknown.
    EXPECT_EQ(store.Check("example.org", 2222, KeyA()).status, KnownHostsVerdict::Status::Known);
    EXPECT_EQ(store.Check("example.org", 22, KeyA()).status, KnownHostsVerdict::Status::Unknown);
    // The host was first given as "Example.org"; names are compared in lower case, so this finds
    // the existing line instead of adding a second one. A key of another type is added beside the
    // first.
    EXPECT_EQ(store.TrustAlways("example.org", 2222, KeyA()).change, KnownHosts::Change::AlreadyTrusted);
    EXPECT_EQ(store.TrustAlways("example.org", 2222, Ecdsa()).change, KnownHosts::Change::Added);
    EXPECT_EQ(store.TrustAlways("other.org", 22, Ed25519('o')).change, KnownHosts::Change::Added);
    // A new key of the same type replaces ours for that server alone; the rest of the file stays.
    EXPECT_EQ(store.TrustAlways("example.org", 2222, Ed25519('n')).change, KnownHosts::Change::Replaced);
    EXPECT_EQ(store.Check("example.org", 2222, Ed25519('n')).status, KnownHostsVerdict::Status::Known);
    // The replaced key is now reported as changed, not unknown, because the new key of its type is
    // on file.
    EXPECT_EQ(store.Check("example.org", 2222, KeyA()).status, KnownHostsVerdict::Status::Changed);
    EXPECT_EQ(store.Check("example.org", 2222, Ecdsa()).status, KnownHostsVerdict::Status::Known);
    EXPECT_EQ(store.Check("other.org", 22, Ed25519('o')).status, KnownHostsVerdict::Status::Known);
    const std::optional<std::string> text = ReadWholeFile(OwnFile());
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->starts_with("#"));
    // The line feed is part of the search, so nothing may follow the key on its line. The host
    // stands in its lower-case form with the port.
    EXPECT_NE(text->find(Line("[example.org]:2222", Ed25519('n')) + "\n"), std::string::npos) << *text;
    EXPECT_NE(text->find(Line("other.org", Ed25519('o')) + "\n"), std::string::npos);
    // The user's OpenSSH file is never written.
    EXPECT_FALSE(std::filesystem::exists(UserFile()));
}

TEST_F(KnownHostsTest, DamagedLinesAreSkippedAndKept) {
    std::filesystem::create_directories(std::filesystem::path(OwnFile()).parent_path());
    // "broken line" has no key field and cannot be parsed. It must neither hide the good line
    // after it nor get lost when TrustAlways writes the file.
    ASSERT_TRUE(WriteWholeFile(OwnFile(), "# kept\nbroken line\n" + Line("a.org", KeyA()) + "\n"));
    KnownHosts store = Store();
    EXPECT_EQ(store.Check("a.org", 22, KeyA()).status, KnownHostsVerdict::Status::Known);
    EXPECT_EQ(store.TrustAlways("b.org", 22, KeyA()).change, KnownHosts::Change::Added);
    const std::optional<std::string> text = ReadWholeFile(OwnFile());
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->starts_with("# kept\nbroken line\n")) << *text;
}

TEST_F(KnownHostsTest, UnreadableFileIsReported) {
    // A folder cannot be read as a file by anyone, whereas clearing permission bits would not stop
    // a test run as root.
    std::filesystem::create_directories(UserFile()); // a folder where the file should be
    const KnownHostsVerdict verdict = Store().Check("a.org", 22, KeyA());
    EXPECT_EQ(verdict.status, KnownHostsVerdict::Status::Unknown);
    ASSERT_EQ(verdict.errors.size(), 1u);
    EXPECT_NE(verdict.errors[0].find(UserFile()), std::string::npos);
}

TEST_F(KnownHostsTest, NothingToTrust) {
    KnownHosts store = Store();
    EXPECT_EQ(store.TrustAlways("", 22, KeyA()).change, KnownHosts::Change::Failed);
    EXPECT_EQ(store.TrustAlways("a.org", 0, KeyA()).change, KnownHosts::Change::Failed);
    // The blob names ssh-ed25519, so a line of type ssh-rsa would be skipped when read back. It is
    // refused before anything is written, as are an empty host and port 0.
    EXPECT_EQ(store.TrustAlways("a.org", 22, {"ssh-rsa", KeyA().blob}).change, KnownHosts::Change::Failed);
    EXPECT_FALSE(std::filesystem::exists(OwnFile()));
}

// A name that a line cannot hold as it is would give a line for other servers (a comma, a wildcard), for
// none (a blank, "!", "#", "@" or "|1|" in front, nothing), or lines of its own (a line feed): refused.
TEST_F(KnownHostsTest, NameALineCannotHoldIsNotTrusted) {
    KnownHosts store = Store();
    // The name with a NUL passes its size, 7, or it would shrink to a plain "a". "[]" has nothing
    // between its brackets.
    const std::string refused[] = {"a b.org",
                                   "a\tb.org",
                                   "a.org\nb.org ssh-ed25519 x",
                                   "a.org\r",
                                   std::string("a\0b.org", 7),
                                   "a,b.org",
                                   "*.org",
                                   "ftp?.org",
                                   "!a.org",
                                   "#a.org",
                                   "@revoked",
                                   "|1|a|b",
                                   "[]"};
    for (const std::string& host : refused) {
        SCOPED_TRACE(host);
        const KnownHosts::Update update = store.TrustAlways(host, 22, KeyA());
        EXPECT_EQ(update.change, KnownHosts::Change::Failed);
        EXPECT_NE(update.error.find("cannot name"), std::string::npos) << update.error;
        // Checked for each name, so the first one to leave a file behind is the one reported.
        EXPECT_FALSE(std::filesystem::exists(OwnFile()));
    }
    // "!" and "|1|" have a meaning only in front, so inside a name they are accepted, as are bytes
    // outside ASCII.
    const struct {
        const char* host;
        std::uint16_t port;
    } trusted[] = {
        {"[::1]", 2200}, {"Ftp-1.example.org", 22}, {"caf\xc3\xa9.example", 22}, {"a!b|1|.org", 22}};
    for (const auto& row : trusted) {
        SCOPED_TRACE(row.host);
        EXPECT_EQ(store.TrustAlways(row.host, row.port, KeyA()).change, KnownHosts::Change::Added);
        EXPECT_EQ(store.Check(row.host, row.port, KeyA()).status, KnownHostsVerdict::Status::Known);
        // One more letter in front must already miss, which shows that the written line names this
        // host alone and does not act as a wider pattern.
        EXPECT_EQ(store.Check("x" + std::string(row.host), row.port, KeyA()).status,
                  KnownHostsVerdict::Status::Unknown);
    }
}

} // namespace
} // namespace lumo
