// The driver's machine-readable listings, kept times and checks against pyftpdlib (MLSD, MLST, MFMT) and
// vsftpd (LIST and MDTM only); neither offers a checksum.
#include "tests/ftp/real_server_fixture.h"
#include "tests/support/fake_ftp_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"
#include "tests/tools/driver_run.h"
#include "tests/tools/url_text.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace lumo::cli {
namespace {

using lumo::test::ModificationTime;
using lumo::test::PatternBytes;
using lumo::test::ReadWholeFile;
using lumo::test::SameBytes;
using lumo::test::ServerKind;
using lumo::test::SetModificationTime;
using lumo::test::WriteWholeFile;
using test::Outcome;
using test::PercentEncoded;
using test::RunDriver;

// Both times lie years in the past, so a file the test has just written cannot carry them by
// chance; the checks that a time was not kept rely on this.
constexpr std::int64_t kOldTime = 1262304000;  // 2010-01-01 00:00:00 UTC
constexpr std::int64_t kOlderTime = 883656000; // 1998-01-01 12:00:00 UTC

// Runs each TEST_P body against a real server of the given kind. A test places files straight into
// the served or the local directory, runs the driver on a URL for that server, then compares the
// exit status, the text and the files on disk.
class CliExactTest : public testing::TestWithParam<ServerKind> {
protected:
    void SetUp() override {
        server_ = lumo::test::NewServer(GetParam());
        std::string error;
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the helpers below are
        // not used with a server that did not start.
        ASSERT_TRUE(server_->Start(&error)) << error;
        ASSERT_TRUE(local_.Create("lumo-cli-exact-", &error)) << error;
    }
    // One answer stands for MLSD, MLST and MFMT alike; the tests branch on it to choose between
    // the exact result and the fallback.
    bool Offers() const { return GetParam() == ServerKind::PyFtpd; }
    std::string Url(const std::string& path) const {
        // The password is encoded because a character such as "@" would otherwise end the user
        // part of the URL early ("@" becomes "%40"). The path is appended unchanged, so callers
        // pass names that need no encoding; an empty path gives the root directory.
        return "ftp://anonymous:" + PercentEncoded(server_->AnonymousPassword()) +
               "@127.0.0.1:" + std::to_string(server_->Port()) + "/" + path;
    }
    std::string ServedPath(const std::string& name) const { return server_->RootDir() + "/" + name; }
    std::string LocalPath(const std::string& name) const { return local_.Path() + "/" + name; }

    std::unique_ptr<lumo::test::RealFtpServer> server_;
    lumo::test::TempDir local_;
};

// MLSD gives every entry its year and time in ISO form; LIST (vsftpd, or --list-only) keeps its own text.
TEST_P(CliExactTest, LsShowsTheFullTimeWhereTheServerListsMachineReadably) {
    ASSERT_TRUE(WriteWholeFile(ServedPath("old.txt"), "12345"));
    ASSERT_TRUE(SetModificationTime(ServedPath("old.txt"), kOlderTime));
    // The fields are separated by tabs: type, name, size and time. The size is 5 because the file
    // holds "12345".
    const std::string isoLine = "f\told.txt\t5\t1998-01-01 12:00\n";

    // With --utc the expected 12:00 does not depend on the time zone of the machine.
    const Outcome machine = RunDriver({"ls", "--utc", Url("")});
    ASSERT_EQ(machine.status, kExitSuccess) << machine.err;
    if (Offers())
        EXPECT_EQ(machine.out, isoLine);
    else
        EXPECT_NE(machine.out.find("f\told.txt\t5\t"), std::string::npos) << machine.out;
    // Comparing with Offers() checks both directions: the ISO time must appear with one server and
    // must be absent with the other.
    EXPECT_EQ(machine.out.find("1998-01-01 12:00") != std::string::npos, Offers()) << machine.out;

    const Outcome listed = RunDriver({"ls", "--utc", "--list-only", Url("")});
    ASSERT_EQ(listed.status, kExitSuccess) << listed.err;
    EXPECT_NE(listed.out.find("f\told.txt\t5\t"), std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.find("1998-01-01 12:00"), std::string::npos) << listed.out;
}

// --preserve: a download takes the remote file's time (MLST, else MDTM); without it the file gets the
// time it was written.
TEST_P(CliExactTest, GetPreserveKeepsTheRemoteTime) {
    ASSERT_TRUE(WriteWholeFile(ServedPath("kept.bin"), PatternBytes(5000, 3)));
    ASSERT_TRUE(SetModificationTime(ServedPath("kept.bin"), kOldTime));

    const Outcome kept = RunDriver({"get", Url("kept.bin"), LocalPath("kept.bin"), "--preserve"});
    ASSERT_EQ(kept.status, kExitSuccess) << kept.err;
    EXPECT_TRUE(SameBytes(ReadWholeFile(LocalPath("kept.bin")), PatternBytes(5000, 3)));
    EXPECT_EQ(ModificationTime(LocalPath("kept.bin")), kOldTime);

    // The remote file still has the old time, so a different time on plain.bin shows that the
    // option, and not the download itself, carries it over.
    const Outcome plain = RunDriver({"get", Url("kept.bin"), LocalPath("plain.bin")});
    ASSERT_EQ(plain.status, kExitSuccess) << plain.err;
    EXPECT_NE(ModificationTime(LocalPath("plain.bin")), kOldTime);
}

// -p on put: MFMT gives the remote copy the local time; a server without MFMT keeps the upload's time,
// which is a warning, not a failure.
TEST_P(CliExactTest, PutPreserveGivesTheLocalTimeWhereTheServerCan) {
    ASSERT_TRUE(WriteWholeFile(LocalPath("up.bin"), PatternBytes(7000, 4)));
    ASSERT_TRUE(SetModificationTime(LocalPath("up.bin"), kOldTime));

    const Outcome outcome = RunDriver({"put", "-p", LocalPath("up.bin"), Url("up.bin")});
    ASSERT_EQ(outcome.status, kExitSuccess) << outcome.err;
    EXPECT_TRUE(SameBytes(ReadWholeFile(ServedPath("up.bin")), PatternBytes(7000, 4)));
    if (Offers()) {
        EXPECT_EQ(ModificationTime(ServedPath("up.bin")), kOldTime);
        // An empty error text proves that no warning appears when the time could be set.
        EXPECT_EQ(outcome.err, "");
    } else {
        EXPECT_NE(ModificationTime(ServedPath("up.bin")), kOldTime);
        EXPECT_EQ(outcome.err,
                  "lumoftp-cli: warning: The server offers no MFMT: up.bin keeps the time of its "
                  "upload\n");
    }
}

// --verify where the server offers no checksum: the transfer succeeds and the driver says it was not
// verified.
TEST_P(CliExactTest, VerifyWithoutAChecksumOfferedWarns) {
    ASSERT_TRUE(WriteWholeFile(LocalPath("v.bin"), "verified?"));
    const std::string warning = "lumoftp-cli: warning: Not verified: the server offers no checksum (HASH, "
                                "XSHA256, XSHA1, XMD5 or XCRC) for v.bin\n";

    const Outcome up = RunDriver({"put", LocalPath("v.bin"), Url("v.bin"), "--verify"});
    ASSERT_EQ(up.status, kExitSuccess) << up.err;
    EXPECT_EQ(up.err, warning);

    // This downloads what the put above left on the server, so the order matters. The warning is
    // the same for both directions and names the remote v.bin, not the local back.bin.
    const Outcome down = RunDriver({"get", "--verify", Url("v.bin"), LocalPath("back.bin")});
    ASSERT_EQ(down.status, kExitSuccess) << down.err;
    EXPECT_EQ(down.err, warning);
    EXPECT_EQ(ReadWholeFile(LocalPath("back.bin")), "verified?");
}

// --verify against a scripted server that offers XSHA256: the same checksum succeeds silently, another
// fails the download with both values.
TEST(CliVerifyTest, ChecksumOfTheServerDecides) {
    const std::string bytes = "hello";
    // The SHA-256 of "hello", in hexadecimal.
    const std::string sha256 = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";
    // It has the length of a real SHA-256 (32 bytes, two digits each), so the second round fails
    // on the value and not on its form.
    const std::string other = std::string(64, '0');
    lumo::test::TempDir local;
    std::string error;
    ASSERT_TRUE(local.Create("lumo-cli-verify-", &error)) << error;
    for (const std::string& remote : {sha256, other}) {
        SCOPED_TRACE(remote);
        lumo::test::FakeFtpServer server;
        // The script fixes the order of the session: the checksum is asked for only after the 226
        // that ends the transfer. A change to the commands the driver sends needs the same change
        // here. SIZE answers 5, the length of "hello".
        server.Greet()
            .Expect("USER anonymous")
            .Reply("331 Password required\r\n")
            .Expect("PASS ")
            .Reply("230 Logged in\r\n")
            .Expect("SYST")
            .Reply("215 UNIX Type: L8\r\n")
            .Expect("FEAT")
            .Reply("211-Features:\r\n XSHA256\r\n211 End\r\n")
            .Expect("TYPE I")
            .Reply("200 Type set\r\n")
            .Expect("SIZE a.bin")
            .Reply("213 5\r\n")
            .AcceptEpsv()
            .AcceptData()
            .Expect("RETR a.bin")
            .Reply("150 Here it comes\r\n")
            .SendData(bytes)
            .CloseData()
            .Reply("226 Done\r\n")
            .Expect("XSHA256 a.bin")
            .Reply("250 " + remote + "\r\n")
            .Expect("QUIT")
            .Reply("221 Bye\r\n");
        server.Start();
        // The URL names no user, yet the script expects "USER anonymous": the driver must fall
        // back to that login.
        const std::string url = "ftp://127.0.0.1:" + std::to_string(server.Port()) + "/a.bin";
        const Outcome outcome = RunDriver({"get", "--verify", url, local.Path() + "/a.bin"});
        if (remote == sha256) {
            EXPECT_EQ(outcome.status, kExitSuccess) << outcome.err;
            EXPECT_EQ(outcome.err, "");
        } else {
            EXPECT_EQ(outcome.status, kExitTransfer);
            EXPECT_NE(outcome.err.find("the checksums differ: SHA-256 of the local file " + sha256 +
                                       ", of the remote file " + other),
                      std::string::npos)
                << outcome.err;
        }
        // Both rounds expect QUIT, so the driver has to end the session in order even after the
        // checksums differed.
        EXPECT_TRUE(server.WaitDone(5000));
        EXPECT_TRUE(server.Failures().empty());
    }
}

// Gives the TEST_P bodies their server kinds; without it they would not run. CliVerifyTest is a
// plain TEST and does not depend on it.
INSTANTIATE_TEST_SUITE_P(Servers, CliExactTest, lumo::test::BothServers(), lumo::test::ServerKindNamer());

} // namespace
} // namespace lumo::cli
