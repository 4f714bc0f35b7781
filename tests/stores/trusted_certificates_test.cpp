/*
 * Checks that a file-backed store remembers one SHA-256 fingerprint per host and port, and gives
 * no trust when the file is missing, damaged, unreadable or too large. The fixture points a new
 * store object at the same path for nearly every call, so what one call saves reaches the next
 * through the file; many tests compare the file's bytes or modes as well. Tables of cases drive
 * the parameterized suites for hosts, changes, refusals and damaged lines. The last suite needs no
 * file: it pins down the canonical form that the other tests expect to read back.
 */
#include "stores/trusted_certificates.h"
#include "tests/support/file_modes_obeyed.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace lumo {
namespace {

namespace fs = std::filesystem;
using Change = TrustedCertificates::Change;
using Replace = TrustedCertificates::Replace;

// Two fingerprints as openssl prints them, and the first as a user might type it.
const std::string kFirst =
    "AB:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD";
// The same 32 bytes as kFirst in 64 lower-case digits. The canonical form has 95 characters: 64
// digits and 31 colons.
const std::string kFirstTyped = "ab0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcd";
const std::string kSecond =
    "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF";
// The first line of a file the store has saved. Files planted by WriteFile mostly lack it and must
// still be read, so it is expected only after a save.
const std::string kHeader = "# Certificates trusted always: host, port, SHA-256 fingerprint.\n";

// Follows symbolic links. A path that does not exist gives perms::unknown instead of an exception,
// so a missing file shows up as a failed comparison.
fs::perms PermissionsOf(const fs::path& path) {
    return fs::status(path).permissions();
}

class TrustedCertificatesTest : public testing::Test {
protected:
    // The lumoftp folder is not made by the fixture. A test that needs it beforehand makes it, and
    // the others rely on the store to do so at the first save.
    fs::path File() const { return dir_.Join("lumoftp") / "trusted-certificates"; }
    // A new object on each call, so a value read back cannot come from something an earlier store
    // object kept in memory.
    TrustedCertificates Store() const { return TrustedCertificates(File()); }
    // Empty when the server has no trusted fingerprint. The check on ok keeps a failed read from
    // passing as "not trusted", which an empty fingerprint alone would not tell apart.
    std::optional<std::string> Trusted(std::string_view host, std::uint16_t port) const {
        const TrustedCertificates::Lookup lookup = Store().TrustedFingerprint(host, port);
        EXPECT_TRUE(lookup.ok) << lookup.error;
        return lookup.fingerprint;
    }
    // Puts the text in place byte for byte, past the store's own checks, which is how damaged
    // files are planted. ASSERT_TRUE needs a function returning void, and a failure there leaves
    // only this helper, not the calling test.
    void WriteFile(std::string_view text) const {
        fs::create_directories(File().parent_path());
        ASSERT_TRUE(test::WriteWholeFile(File(), text));
    }

    // GoogleTest builds a new fixture object for each test and each parameter row, so no row sees
    // the entries of another.
    test::TempDir dir_{"lumoftp-trust."};
};

// Having no file yet is a normal state: the lookup succeeds with nothing found, unlike an
// unreadable file, for which ok is false.
TEST_F(TrustedCertificatesTest, MissingFileTrustsNothing) {
    const TrustedCertificates::Lookup lookup = Store().TrustedFingerprint("ftp.example.org", 21);
    EXPECT_TRUE(lookup.ok);
    EXPECT_FALSE(lookup.fingerprint);
    EXPECT_FALSE(fs::exists(File().parent_path())) << "looking up makes no folder";
}

TEST_F(TrustedCertificatesTest, TrustedFingerprintsReadBackPerServer) {
    TrustedCertificates store = Store();
    EXPECT_EQ(store.TrustAlways("ftp.example.org", 21, kFirst).change, Change::Added);
    EXPECT_EQ(store.TrustAlways("ftp.example.org", 990, kSecond).change, Change::Added);
    // Shares kSecond with the entry before it: a fingerprint may belong to several servers, only
    // the pair of host and port identifies an entry.
    EXPECT_EQ(store.TrustAlways("127.0.0.1", 2121, kSecond).change, Change::Added);

    EXPECT_EQ(Trusted("ftp.example.org", 21), kFirst);
    EXPECT_EQ(Trusted("ftp.example.org", 990), kSecond);
    EXPECT_EQ(Trusted("127.0.0.1", 2121), kSecond);
    EXPECT_EQ(Trusted("ftp.example.org", 2121), std::nullopt) << "the port is part of the server";
    EXPECT_EQ(Trusted("127.0.0.2", 2121), std::nullopt);
    // Pins the file format: the header, then one line per server in the order of adding, with
    // single blanks between the fields and a line feed after the last entry too.
    EXPECT_EQ(test::ReadWholeFile(File()), kHeader + "ftp.example.org 21 " + kFirst +
                                               "\nftp.example.org 990 " + kSecond + "\n127.0.0.1 2121 " +
                                               kSecond + "\n");
    EXPECT_EQ(PermissionsOf(File()), fs::perms::owner_read | fs::perms::owner_write);
}

// `trusted` is the spelling that gets saved and `asked` the one looked up afterwards; `same` tells
// whether the lookup must find it.
struct HostCase {
    const char* name;
    std::string trusted;
    std::string asked;
    bool same;
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// base beside the one of the fixture.
class TrustedHostTest : public TrustedCertificatesTest, public testing::WithParamInterface<HostCase> {};

TEST_P(TrustedHostTest, HostsCompareAsTheSameServer) {
    ASSERT_EQ(Store().TrustAlways(GetParam().trusted, 21, kFirst).change, Change::Added);
    EXPECT_EQ(Trusted(GetParam().asked, 21), GetParam().same ? std::optional(kFirst) : std::nullopt);
}

// The bracket rows go both ways, so saving and looking up must normalize alike. In the last row
// the hosts differ in one byte, A9 against 89 hex. That is the same distance of 20 hex as between
// "a" and "A", so folding that did not stop at ASCII letters would join the two. The names become
// part of the test names, where GoogleTest accepts only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Hosts, TrustedHostTest,
    testing::Values(HostCase{"Exact", "ftp.example.org", "ftp.example.org", true},
                    HostCase{"AsciiCaseIgnored", "FTP.Example.ORG", "ftp.example.org", true},
                    HostCase{"BracketsAroundIpv6", "[::1]", "::1", true},
                    HostCase{"BracketsWhenAsked", "::1", "[::1]", true},
                    HostCase{"OtherHost", "ftp.example.org", "ftp.example.com", false},
                    HostCase{"NoSuffixMatch", "example.org", "ftp.example.org", false},
                    HostCase{"NonAsciiNotFolded", "\xC3\xA9.example", "\xC3\x89.example", false}),
    [](const testing::TestParamInfo<HostCase>& row) { return std::string(row.param.name); });

// Hosts come from what the user typed; none can split a line, start a comment or shift a field.
TEST_F(TrustedCertificatesTest, HostOfAnyBytesStaysOnItsLine) {
    // The NUL entry passes its length of 8, because a string built from the bare literal would end
    // at "nul". The last host ends in a byte that is not valid UTF-8, so hosts must be handled as
    // bytes and not as text.
    const std::vector<std::string> hosts = {
        "a b", "a%41", "#host", "line\nbreak\r", "tab\there", std::string("nul\0byte", 8), "\xC3\xA9t\xE9"};
    // Each host gets a port of its own, 100 for "a b" up to 106, so an entry that came back under
    // the wrong host could not answer for another one.
    for (std::size_t i = 0; i < hosts.size(); ++i)
        ASSERT_EQ(Store().TrustAlways(hosts[i], static_cast<std::uint16_t>(100 + i), kFirst).change,
                  Change::Added)
            << i;
    for (std::size_t i = 0; i < hosts.size(); ++i)
        EXPECT_EQ(Trusted(hosts[i], static_cast<std::uint16_t>(100 + i)), kFirst) << i;
    // A failed read becomes an empty text, which the checks below then report.
    const std::string text = test::ReadWholeFile(File()).value_or("");
    // Seven hosts and the header make 8 line feeds. The one inside "line\nbreak\r" would make it 9
    // if it were written unescaped.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(hosts.size() + 1)) << text;
    // An unescaped "#" at the start would turn the entry into a comment, and the trust would be
    // lost at the next read.
    EXPECT_NE(text.find("\n%23host 102 "), std::string::npos) << text;
    // The percent sign is escaped as well: "a%41" is saved as "a%2541" and reads back as "a%41".
    // Saved as it stands, it would come back as "aA", a different host.
    EXPECT_NE(text.find("\na%2541 101 "), std::string::npos) << text;
}

// One call of TrustAlways: what the server trusts beforehand, what is offered, whether replacing
// is allowed, and the expected result and final fingerprint.
struct TrustCase {
    const char* name;
    std::string already; // empty: the server has no trusted fingerprint yet
    std::string trusted;
    Replace replace;
    Change change;
    std::string after;
};

class TrustAlwaysTest : public TrustedCertificatesTest, public testing::WithParamInterface<TrustCase> {};

// Each row runs beside an entry for other.example, which must come through unchanged whatever
// happens to ftp.example.org.
TEST_P(TrustAlwaysTest, ChangesOnlyWhatTheCallerAllows) {
    const TrustCase& c = GetParam();
    ASSERT_EQ(Store().TrustAlways("other.example", 21, kSecond).change, Change::Added);
    if (!c.already.empty()) {
        ASSERT_EQ(Store().TrustAlways("ftp.example.org", 21, c.already).change, Change::Added);
    }
    // Taken after the preparing calls, so it holds the file exactly as the call under test finds
    // it.
    const auto before = test::ReadWholeFile(File());

    const TrustedCertificates::Update update =
        Store().TrustAlways("ftp.example.org", 21, c.trusted, c.replace);

    EXPECT_EQ(update.change, c.change) << update.error;
    EXPECT_EQ(Trusted("ftp.example.org", 21), c.after);
    EXPECT_EQ(Trusted("other.example", 21), kSecond);
    // Added and Replaced have to alter the file, so only the two results that change nothing are
    // held to the same bytes.
    if (c.change == Change::AlreadyTrusted || c.change == Change::KeptOther) {
        EXPECT_EQ(test::ReadWholeFile(File()), before) << "the file is left alone";
    }
}

// SameInAnotherForm allows replacing and still expects AlreadyTrusted: the typed fingerprint is
// brought to canonical form before it is compared, so another spelling is no change. The last two
// rows offer the same new certificate and differ only in Replace: without permission the old
// fingerprint stays and the caller learns it from KeptOther.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrustAlwaysTest,
    testing::Values(
        TrustCase{"NewServer", "", kFirst, Replace::No, Change::Added, kFirst},
        TrustCase{"TypedFormKeptAsOpensslPrintsIt", "", kFirstTyped, Replace::No, Change::Added, kFirst},
        TrustCase{"SameAgain", kFirst, kFirst, Replace::No, Change::AlreadyTrusted, kFirst},
        TrustCase{"SameInAnotherForm", kFirst, kFirstTyped, Replace::Yes, Change::AlreadyTrusted, kFirst},
        TrustCase{"ChangedCertificateNotTrustedInPassing", kFirst, kSecond, Replace::No, Change::KeptOther,
                  kFirst},
        TrustCase{"ChangedCertificateReplacedWhenAsked", kFirst, kSecond, Replace::Yes, Change::Replaced,
                  kSecond}),
    [](const testing::TestParamInfo<TrustCase>& row) { return std::string(row.param.name); });

// The port is a 16-bit number, so zero is the one value left that cannot name a server; larger
// numbers cannot even be passed in.
struct RefusedCase {
    const char* name;
    std::string host;
    std::uint16_t port;
    std::string fingerprint;
};

class TrustRefusedTest : public TrustedCertificatesTest, public testing::WithParamInterface<RefusedCase> {};

// Runs without any file in place, so its absence afterwards shows that the input is judged before
// anything is created.
TEST_P(TrustRefusedTest, NothingIsWritten) {
    const TrustedCertificates::Update update =
        Store().TrustAlways(GetParam().host, GetParam().port, GetParam().fingerprint);
    EXPECT_EQ(update.change, Change::Failed);
    EXPECT_FALSE(update.error.empty());
    EXPECT_FALSE(fs::exists(File()));
}

// Most rows break a single rule. Dropping 3 characters from kFirst removes ":CD" and leaves 31
// bytes, while adding ":00" makes 33. NotHex keeps the right length of 64 with one wrong digit,
// and WithBlanks has all 64 digits plus a blank, so colons may separate digits but blanks may not.
// "[]" is a host of no bytes once its brackets are taken off.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrustRefusedTest,
    testing::Values(RefusedCase{"EmptyFingerprint", "h", 21, ""},
                    RefusedCase{"ShortFingerprint", "h", 21, kFirst.substr(0, kFirst.size() - 3)},
                    RefusedCase{"LongFingerprint", "h", 21, kFirst + ":00"},
                    RefusedCase{"NotHex", "h", 21, "G" + kFirstTyped.substr(1)},
                    RefusedCase{"WithBlanks", "h", 21, "AB 01" + kFirstTyped.substr(4)},
                    RefusedCase{"Sha1Length", "h", 21, kFirstTyped.substr(0, 40)},
                    RefusedCase{"EmptyHost", "", 21, kFirst}, RefusedCase{"EmptyBrackets", "[]", 21, kFirst},
                    RefusedCase{"HostTooLong", std::string(256, 'h'), 21, kFirst},
                    RefusedCase{"PortZero", "h", 0, kFirst}),
    [](const testing::TestParamInfo<RefusedCase>& row) { return std::string(row.param.name); });

// The counterpart of the HostTooLong row: a host of exactly the capacity is accepted and also
// found again, so the limits for saving and for reading back must agree.
TEST_F(TrustedCertificatesTest, HostOfFullCapacityIsKept) {
    const std::string host(kTrustedHostCapacity, 'h');
    ASSERT_EQ(Store().TrustAlways(host, 21, kFirst).change, Change::Added);
    EXPECT_EQ(Trusted(host, 21), kFirst);
}

TEST_F(TrustedCertificatesTest, ForgetRemovesOnlyThatServer) {
    ASSERT_EQ(Store().TrustAlways("ftp.example.org", 21, kFirst).change, Change::Added);
    ASSERT_EQ(Store().TrustAlways("ftp.example.org", 990, kSecond).change, Change::Added);

    // Spelled differently from the saved host: Forget has to match hosts the way lookups do, or a
    // user could fail to withdraw a trust that still holds.
    const TrustedCertificates::Removal removal = Store().Forget("FTP.example.org", 21);
    EXPECT_TRUE(removal.ok) << removal.error;
    EXPECT_TRUE(removal.forgotten);
    EXPECT_EQ(Trusted("ftp.example.org", 21), std::nullopt);
    EXPECT_EQ(Trusted("ftp.example.org", 990), kSecond);

    // Forgetting a server that is not there succeeds; `forgotten` tells the caller that nothing
    // was removed.
    const TrustedCertificates::Removal again = Store().Forget("ftp.example.org", 21);
    EXPECT_TRUE(again.ok);
    EXPECT_FALSE(again.forgotten);
    // Added, not KeptOther, shows that no trace of the old fingerprint is left to object to the
    // new one.
    EXPECT_EQ(Store().TrustAlways("ftp.example.org", 21, kSecond).change, Change::Added)
        << "a forgotten server may trust another certificate";
}

TEST_F(TrustedCertificatesTest, FreshUserFolderIsMadeForTheUserAlone) {
    // Must be set before ForThisUser is called, which takes the folder from it. This also keeps
    // the test away from the real settings of whoever runs it.
    const test::ScopedEnvironment config("XDG_CONFIG_HOME", dir_.Join("config").c_str());
    const TrustedCertificates store = TrustedCertificates::ForThisUser();
    EXPECT_EQ(store.File(), dir_.Join("config") / "lumoftp" / "trusted-certificates");

    // A copy does the writing, and the const original finds the new entry at the end: both name
    // the same file, and lookups see what another object has saved.
    TrustedCertificates writable = store;
    const TrustedCertificates::Update update = writable.TrustAlways("ftp.example.org", 21, kFirst);
    ASSERT_EQ(update.change, Change::Added) << update.error;
    EXPECT_EQ(PermissionsOf(dir_.Join("config") / "lumoftp"), fs::perms::owner_all);
    EXPECT_EQ(PermissionsOf(store.File()), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(store.TrustedFingerprint("ftp.example.org", 21).fingerprint, kFirst);
}

TEST_F(TrustedCertificatesTest, ExistingFolderAndLooseFileModes) {
    fs::create_directories(File().parent_path());
    // Set explicitly, since the modes of a new folder depend on the umask of the process.
    // WriteFile calls create_directories again, which leaves an existing folder's modes alone.
    fs::permissions(File().parent_path(),
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    WriteFile("ftp.example.org 21 " + kFirst + "\n");
    // Mode 0606, readable and writable by strangers. The save below has to bring it down to 0600
    // and not carry the old mode over.
    fs::permissions(File(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read |
                                fs::perms::others_write);

    ASSERT_EQ(Store().TrustAlways("other.example", 21, kSecond).change, Change::Added);
    EXPECT_EQ(PermissionsOf(File()), fs::perms::owner_read | fs::perms::owner_write)
        << "a file others could change would let them choose whom we trust";
    EXPECT_EQ(PermissionsOf(File().parent_path()),
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec)
        << "the user's own folder is left as it is";
}

TEST_F(TrustedCertificatesTest, UnwritableFolderFailsAndKeepsTheOldFile) {
    ASSERT_EQ(Store().TrustAlways("ftp.example.org", 21, kFirst).change, Change::Added);
    const auto before = test::ReadWholeFile(File());
    // Mode 0500: the file can still be reached and read, but nothing in the folder can be created,
    // renamed or removed.
    fs::permissions(File().parent_path(), fs::perms::owner_read | fs::perms::owner_exec);

    // Declared outside the block, so that the results outlive `obeyed` and can be checked once the
    // folder is writable again.
    TrustedCertificates::Update update;
    TrustedCertificates::Removal removal;
    {
        const test::FileModesObeyed obeyed;
        update = Store().TrustAlways("ftp.example.org", 21, kSecond, Replace::Yes);
        removal = Store().Forget("ftp.example.org", 21);
    }
    // Comes before the checks, so that a failing one cannot leave behind a folder whose contents
    // cannot be deleted.
    fs::permissions(File().parent_path(), fs::perms::owner_all);

    EXPECT_EQ(update.change, Change::Failed);
    // The message has to name the file, so that the user can tell which path to look at.
    EXPECT_NE(update.error.find(File().string()), std::string::npos) << update.error;
    EXPECT_FALSE(removal.ok);
    EXPECT_FALSE(removal.forgotten);
    EXPECT_NE(removal.error.find(File().string()), std::string::npos) << removal.error;
    EXPECT_EQ(test::ReadWholeFile(File()), before);
    EXPECT_EQ(Trusted("ftp.example.org", 21), kFirst);
    // Counts the folder's entries: the store's own file must be the only one.
    EXPECT_EQ(std::distance(fs::directory_iterator(File().parent_path()), fs::directory_iterator()), 1)
        << "no unfinished file is left behind";
}

TEST_F(TrustedCertificatesTest, UnreadableFileIsReportedAndLeftAlone) {
    fs::create_directories(File()); // exists, but reading it fails
    const TrustedCertificates::Lookup lookup = Store().TrustedFingerprint("ftp.example.org", 21);
    EXPECT_FALSE(lookup.ok);
    EXPECT_FALSE(lookup.fingerprint);
    EXPECT_NE(lookup.error.find(File().string()), std::string::npos) << lookup.error;
    // A change has to read the existing entries first. Saving after a failed read would replace
    // entries nobody has seen, so both changes must fail too.
    EXPECT_EQ(Store().TrustAlways("ftp.example.org", 21, kFirst).change, Change::Failed);
    EXPECT_FALSE(Store().Forget("ftp.example.org", 21).ok);
    EXPECT_TRUE(test::IsDirectory(File()));
}

// ---- a file that was tampered with or damaged --------------------------------------------------------

std::string Repeated(std::string_view text, int times) {
    std::string repeated;
    for (int i = 0; i < times; ++i)
        repeated += text;
    return repeated;
}

struct HostileLineCase {
    const char* name;
    std::string line;
};

// Each row holds one line that the reader must reject as a whole, without trying to make sense of
// part of it.
class HostileLineTest : public TrustedCertificatesTest,
                        public testing::WithParamInterface<HostileLineCase> {};

// The bad line gives no trust, the good ones around it still count, and the next save drops it.
TEST_P(HostileLineTest, LineIsSkipped) {
    const std::string good = "good.example 21 " + kFirst;
    // The bad line sits between two good ones, so a reader that stopped at it would miss
    // also.example, and one that dropped everything would miss good.example.
    WriteFile(good + "\n" + GetParam().line + "\n" + "also.example 21 " + kSecond + "\n");

    EXPECT_EQ(Trusted("good.example", 21), kFirst);
    EXPECT_EQ(Trusted("also.example", 21), kSecond);
    // Rows with another host, such as the one of 300 letters, cannot be caught by these lookups;
    // the comparison of the saved file below covers them.
    EXPECT_EQ(Trusted("bad.example", 21), std::nullopt);
    EXPECT_EQ(Trusted("bad.example", 2121), std::nullopt);

    // Any save rewrites the file from the entries that were understood, so adding one server puts
    // in the header, drops the bad line and keeps the order of the rest.
    ASSERT_EQ(Store().TrustAlways("new.example", 21, kFirst).change, Change::Added);
    EXPECT_EQ(test::ReadWholeFile(File()),
              kHeader + good + "\nalso.example 21 " + kSecond + "\nnew.example 21 " + kFirst + "\n");
}

// TooLong has the right digits, and colons are optional, so only its length condemns it. Port
// 65536 is one past the 16-bit range and would wrap to 0. The NUL row gives its length of 16,
// since the literal would otherwise end after "bad". The non-ASCII row is split into two literals
// because the "d" would be read as one more digit of the hex escape before it.
INSTANTIATE_TEST_SUITE_P(
    Lines, HostileLineTest,
    testing::Values(HostileLineCase{"TooLong", "bad.example 21 " + kFirst + std::string(2000, ':')},
                    HostileLineCase{"HostTooLong", std::string(300, 'h') + " 21 " + kFirst},
                    HostileLineCase{"EscapedHostTooLong", Repeated("%41", 256) + " 21 " + kFirst},
                    HostileLineCase{"OnlyTheHost", "bad.example"},
                    HostileLineCase{"NoFingerprint", "bad.example 21"},
                    HostileLineCase{"ExtraField", "bad.example 21 " + kFirst + " more"},
                    HostileLineCase{"TrailingBlank", "bad.example 21 " + kFirst + " "},
                    HostileLineCase{"DoubleBlank", "bad.example  21 " + kFirst},
                    HostileLineCase{"TabSeparated", "bad.example\t21\t" + kFirst},
                    HostileLineCase{"EmptyHost", " 21 " + kFirst},
                    HostileLineCase{"PortZero", "bad.example 0 " + kFirst},
                    HostileLineCase{"PortBeyondRange", "bad.example 65536 " + kFirst},
                    HostileLineCase{"PortNegative", "bad.example -21 " + kFirst},
                    HostileLineCase{"PortWithSign", "bad.example +21 " + kFirst},
                    HostileLineCase{"PortNotANumber", "bad.example ftp " + kFirst},
                    HostileLineCase{"FingerprintShort", "bad.example 21 " + kFirst.substr(3)},
                    HostileLineCase{"FingerprintNotHex", "bad.example 21 ZZ" + kFirst.substr(2)},
                    HostileLineCase{"FingerprintWithPrefix", "bad.example 21 SHA256 Fingerprint=" + kFirst},
                    HostileLineCase{"BadEscape", "bad%zzexample 21 " + kFirst},
                    HostileLineCase{"EscapeCutShort", "bad.example% 21 " + kFirst},
                    HostileLineCase{"ControlByteInHost", "bad\x01.example 21 " + kFirst},
                    HostileLineCase{"NulInHost", std::string("bad\0.example 21 ", 16) + kFirst},
                    HostileLineCase{"NonAsciiUnescaped", "b\xC3\xA4"
                                                         "d.example 21 " +
                                                             kFirst},
                    HostileLineCase{"LoneCarriageReturn", "bad.example 21 \r" + kFirst},
                    HostileLineCase{"Comment", "# bad.example 21 " + kFirst}),
    [](const testing::TestParamInfo<HostileLineCase>& row) { return std::string(row.param.name); });

TEST_F(TrustedCertificatesTest, ServerOnSeveralLinesTrustsOnlyTheFirst) {
    // One server in three spellings. The first line ends in CR LF, which is accepted although a
    // carriage return within a line is not; an empty line follows, and the last line has no line
    // feed.
    WriteFile("ftp.example.org 21 " + kFirst + "\r\nFTP.EXAMPLE.ORG 21 " + kSecond +
              "\n\n[ftp.example.org] 21 " + kSecond);
    EXPECT_EQ(Trusted("ftp.example.org", 21), kFirst);
    // kSecond stands in the file twice, but only on later lines, so offering it counts as a
    // different certificate and not as AlreadyTrusted.
    EXPECT_EQ(Store().TrustAlways("ftp.example.org", 21, kSecond).change, Change::KeptOther);

    // All lines of the server must go. Removing just the first would make the next one count and
    // bring kSecond into force by forgetting.
    ASSERT_TRUE(Store().Forget("ftp.example.org", 21).forgotten);
    EXPECT_EQ(Trusted("ftp.example.org", 21), std::nullopt) << "no later line comes back once forgotten";
}

TEST_F(TrustedCertificatesTest, OversizedFileIsRefusedWhole) {
    std::string huge;
    // Stops at the first size above the limit. A line has 115 bytes, so the file is at most that
    // much too large and tests the limit closely.
    while (huge.size() <= kTrustedCertificatesMaxFileSize)
        huge += "ftp.example.org 21 " + kFirst + "\n";
    WriteFile(huge);

    // Each line is valid by itself, so a reader that took the file up to the limit would find the
    // server. The whole file must be refused instead.
    const TrustedCertificates::Lookup lookup = Store().TrustedFingerprint("ftp.example.org", 21);
    EXPECT_FALSE(lookup.ok);
    EXPECT_FALSE(lookup.fingerprint);
    EXPECT_NE(lookup.error.find("larger than"), std::string::npos) << lookup.error;
    // Saving from a file that was not read would throw its entries away; the unchanged size below
    // confirms that nothing was written.
    EXPECT_EQ(Store().TrustAlways("other.example", 21, kSecond).change, Change::Failed);
    EXPECT_EQ(test::FileSize(File()), static_cast<std::int64_t>(huge.size()));
}

TEST_F(TrustedCertificatesTest, FileOfNoText) {
    // A repeatable pattern: 131 is odd, so any 256 steps in a row give each byte value once (7,
    // 138, 13 and so on). The 4096 bytes thus contain 16 NULs and 16 line feeds among the rest.
    std::string noise;
    for (int i = 0; i < 4096; ++i)
        noise += static_cast<char>((i * 131 + 7) % 256);
    WriteFile(noise);
    EXPECT_EQ(Trusted("ftp.example.org", 21), std::nullopt);
    // Noise is treated as bad lines and not as an error, so a save succeeds and leaves nothing but
    // the header and the new entry.
    ASSERT_EQ(Store().TrustAlways("ftp.example.org", 21, kFirst).change, Change::Added);
    EXPECT_EQ(test::ReadWholeFile(File()), kHeader + "ftp.example.org 21 " + kFirst + "\n");
}

// `canonical` is empty when the text must be refused.
struct FingerprintCase {
    const char* name;
    std::string text;
    std::optional<std::string> canonical;
};

class CanonicalFingerprintTest : public testing::TestWithParam<FingerprintCase> {};

TEST_P(CanonicalFingerprintTest, GivesTheOpensslForm) {
    EXPECT_EQ(CanonicalSha256Fingerprint(GetParam().text), GetParam().canonical);
}

// Colons may stand anywhere or be missing, but exactly 64 hex digits must remain:
// MixedCaseSomeColons has one colon and passes, while 63 and 65 digits fail. OnlyColons has the 95
// characters of the canonical form, so checking the length alone would let it through.
INSTANTIATE_TEST_SUITE_P(
    Texts, CanonicalFingerprintTest,
    testing::Values(FingerprintCase{"OpensslForm", kFirst, kFirst},
                    FingerprintCase{"LowerCaseWithoutColons", kFirstTyped, kFirst},
                    FingerprintCase{"MixedCaseSomeColons", "aB01:2345" + kFirstTyped.substr(8), kFirst},
                    FingerprintCase{"Empty", "", std::nullopt},
                    FingerprintCase{"OnlyColons", std::string(95, ':'), std::nullopt},
                    FingerprintCase{"OneDigitShort", kFirstTyped.substr(1), std::nullopt},
                    FingerprintCase{"OneDigitLong", kFirstTyped + "0", std::nullopt},
                    FingerprintCase{"Blank", kFirstTyped.substr(0, 10) + " " + kFirstTyped.substr(10),
                                    std::nullopt},
                    FingerprintCase{"NotHex", kFirstTyped.substr(1) + "g", std::nullopt}),
    [](const testing::TestParamInfo<FingerprintCase>& row) { return std::string(row.param.name); });

} // namespace
} // namespace lumo
