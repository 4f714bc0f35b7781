// Downloads and uploads against real servers, byte-exact, in active and passive mode over IPv4 and IPv6, and
// over TLS:
// sizes around the 2048-byte block, resume in both directions, and refusals that must leave the user's
// files as they were.
#include "tests/ftp/engine_session.h"
#include "tests/ftp/real_server_fixture.h"
#include "tests/support/test_files.h"

#include <algorithm>
#include <cstdint>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <tuple>

namespace lumo::test {
namespace {

using ::testing::Combine;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using ::testing::Values;

// Drives the FTP engine through plain, refused and resumed transfers, then compares the server's
// files with the local ones and checks what the session logged. A test typically writes its files
// straight to disk, one side through DiskPath and the other through LocalPath, logs in with an
// EngineSession and calls Download or Upload. Those two clear the session's log first, so the
// checks after them see a single transfer. The parameters pick the server setup and the sizes, and
// SetUp selects that server before the test body runs.
constexpr std::int64_t kBlock = TLumoFtp::kDataBlock;
// A resumed download starts this many bytes before the end of the local part, so that those bytes
// can be compared with the remote file. Resumed uploads have no such step back.
constexpr std::int64_t kOverlap = TLumoFtp::kResumeOverlap;

// Transfer helpers shared by the suites below.
class TransferTestBase : public RealServerTestBase {
protected:
    // Waits for the operation to end, not for it to succeed: a refused download raises
    // FileReceived too, and the caller has to check SuccessAt. A failed ASSERT returns from this
    // helper only, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop the test as well.
    static void Download(EngineSession& session, const std::string& remote, const std::string& local,
                         bool resume) {
        session.Ftp().SetRemoteFile(remote);
        session.Ftp().SetLocalFile(local);
        // Must come before the command starts. Entries left from an earlier transfer would break
        // the exact lists checked later, and a refusal logged before would fail the "no failed
        // command" check in ExpectCompleted.
        session.Clear();
        session.Ftp().RetrieveFile(resume);
        ASSERT_TRUE(session.WaitFor(EngineEvent::FileReceived)) << session.Dump();
        session.Settle();
    }
    // The source comes first, as in Download, so here the local path precedes the remote name.
    // Both are strings, and the compiler won't notice if they are swapped.
    static void Upload(EngineSession& session, const std::string& local, const std::string& remote,
                       bool resume) {
        session.Ftp().SetRemoteFile(remote);
        session.Ftp().SetLocalFile(local);
        session.Clear();
        session.Ftp().StoreFile(resume);
        ASSERT_TRUE(session.WaitFor(EngineEvent::FileStored)) << session.Dump();
        session.Settle();
    }
    static void ExpectCompleted(EngineSession& session, EngineEvent completion) {
        // The list is exact and ordered: Ready comes before the completion event, and a second
        // completion or any other notification fails the check.
        EXPECT_THAT(session.Notifications(), ElementsAre(EngineEvent::Ready, completion)) << session.Dump();
        EXPECT_EQ(session.SuccessAt(completion), true) << session.Dump();
        EXPECT_THAT(session.Errors(), IsEmpty());
        EXPECT_THAT(session.InfoTexts(FtpInfo::ftpiTransferDone), ElementsAre("Transfer done"));
        EXPECT_EQ(session.InfoCount(FtpInfo::ftpiCommandFailed), 0);
        // A finished transfer leaves the engine idle but still logged in, which is what lets a
        // test start another transfer in the same session.
        EXPECT_FALSE(session.Ftp().Busy());
        EXPECT_TRUE(session.Ftp().FtpConnected());
    }
    // The space in the name is carried into the SIZE, RETR and STOR commands, so the tests also
    // cover file names with spaces.
    static std::string SizeName(std::int64_t size) { return "file " + std::to_string(size) + ".bin"; }
};

using SizeParam = std::tuple<ServerSetup, std::int64_t>;

// googletest accepts only letters, digits and underscores in these names, and they must be unique
// within one instantiation. A size of 4097 gives a name ending in "_4097_bytes".
std::string SizeCaseName(const testing::TestParamInfo<SizeParam>& info) {
    return SetupName(std::get<0>(info.param)) + "_" + std::to_string(std::get<1>(info.param)) + "_bytes";
}

// With 2048-byte blocks these are an empty file, a single byte, exactly one block, exactly two,
// two and one byte more, and 3146245 bytes, which is 1536 full blocks and a last one of 517.
const auto kSizes = Values<std::int64_t>(0, 1, 2048, 4096, 4097, 3 * 1024 * 1024 + 517);
// Around the most one system call moves (and a size that is no multiple of the 2048-byte block).
constexpr std::int64_t kCall = static_cast<std::int64_t>(TLumoFtp::kDataCall);
// One byte below the limit, exactly at it, and one and 1000 bytes above it, so the last two cannot
// be moved by a single call.
const auto kCallSizes = Values<std::int64_t>(kCall - 1, kCall, kCall + 1, kCall + 1000);

class SizeTest : public TransferTestBase, public testing::WithParamInterface<SizeParam> {
protected:
    // If selecting the server fails, the fatal failure raised here keeps googletest from running
    // the test body.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(UseServer(std::get<0>(GetParam()))); }
    std::int64_t Size() const { return std::get<1>(GetParam()); }
};

class DownloadSizeTest : public SizeTest {};

TEST_P(DownloadSizeTest, ArrivesByteExact) {
    const std::string name = SizeName(Size());
    ASSERT_TRUE(WriteWholeFile(DiskPath(name), PatternBytes(Size(), 7)));
    EngineSession session;
    ASSERT_TRUE(LoginToTestDir(session));
    ASSERT_NO_FATAL_FAILURE(Download(session, name, LocalPath(name), false));

    ExpectCompleted(session, EngineEvent::FileReceived);
    EXPECT_EQ(CompareFiles(DiskPath(name), LocalPath(name)), "");
    // The counter must match the file size exactly, including 0 for the empty file.
    EXPECT_EQ(session.Ftp().BytesTransferred(), Size());
    // ElementsAre fixes the order as well as the commands: binary type, size query, data port,
    // then RETR. An extra command would fail the test.
    EXPECT_THAT(session.InfoTexts(FtpInfo::ftpiSent),
                ElementsAre("TYPE I\r\n", "SIZE " + name + "\r\n", DataPortCommand(Setup()),
                            "RETR " + name + "\r\n"));
    // SIZE is sent in both branches, but only some kinds of server lead to a reported transfer
    // size. For the others the list must be empty, not hold a zero or a guess.
    if (AnnouncesDownloadSize(Kind())) {
        EXPECT_THAT(session.InfoTexts(FtpInfo::ftpiTransferSize), ElementsAre(std::to_string(Size())));
    } else {
        EXPECT_THAT(session.InfoTexts(FtpInfo::ftpiTransferSize), IsEmpty());
    }
}

// Combine runs each setup with each size. The four instantiations share one suite, so their
// prefixes must differ.
INSTANTIATE_TEST_SUITE_P(Servers, DownloadSizeTest, Combine(AllSetups(), kSizes), SizeCaseName);
INSTANTIATE_TEST_SUITE_P(Tls, DownloadSizeTest, Combine(TlsSetups(), kSizes), SizeCaseName);
INSTANTIATE_TEST_SUITE_P(ImplicitTls, DownloadSizeTest, Combine(ImplicitTlsSetups(), kSizes), SizeCaseName);
INSTANTIATE_TEST_SUITE_P(CallSizes, DownloadSizeTest, Combine(BothModes(), kCallSizes), SizeCaseName);

class UploadSizeTest : public SizeTest {};

TEST_P(UploadSizeTest, ArrivesByteExact) {
    const std::string name = SizeName(Size());
    ASSERT_TRUE(WriteWholeFile(LocalPath(name), PatternBytes(Size(), 11)));
    EngineSession session;
    ASSERT_TRUE(LoginToTestDir(session));
    ASSERT_NO_FATAL_FAILURE(Upload(session, LocalPath(name), name, false));

    ExpectCompleted(session, EngineEvent::FileStored);
    EXPECT_EQ(CompareFiles(LocalPath(name), DiskPath(name)), "");
    // An upload counts the bytes sent, so this must equal the local file's length.
    EXPECT_EQ(session.Ftp().BytesTransferred(), Size());
    // The total is reported although no SIZE command is sent, as the command list below shows:
    // without a resume, the remote file's size isn't asked for.
    EXPECT_THAT(session.InfoTexts(FtpInfo::ftpiTransferSize), ElementsAre(std::to_string(Size())));
    // One progress report per block, the last block holding the rest.
    EXPECT_EQ(session.InfoCount(FtpInfo::ftpiProgress), (Size() + kBlock - 1) / kBlock);
    // Unlike a download, a plain upload goes from TYPE straight to the data port command and STOR.
    EXPECT_THAT(session.InfoTexts(FtpInfo::ftpiSent),
                ElementsAre("TYPE I\r\n", DataPortCommand(Setup()), "STOR " + name + "\r\n"));
}

INSTANTIATE_TEST_SUITE_P(Servers, UploadSizeTest, Combine(AllSetups(), kSizes), SizeCaseName);
INSTANTIATE_TEST_SUITE_P(Tls, UploadSizeTest, Combine(TlsSetups(), kSizes), SizeCaseName);
INSTANTIATE_TEST_SUITE_P(ImplicitTls, UploadSizeTest, Combine(ImplicitTlsSetups(), kSizes), SizeCaseName);
INSTANTIATE_TEST_SUITE_P(CallSizes, UploadSizeTest, Combine(BothModes(), kCallSizes), SizeCaseName);

class TransferTest : public TransferTestBase, public testing::WithParamInterface<ServerSetup> {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(UseServer(GetParam())); }
};

TEST_P(TransferTest, DownloadReplacesALongerLocalFile) {
    ASSERT_TRUE(WriteWholeFile(DiskPath("short.bin"), PatternBytes(3000, 1)));
    // The old local file is 7000 bytes longer than the new one. If the download only wrote over
    // its start, those bytes would stay at the end and the comparison would fail.
    ASSERT_TRUE(WriteWholeFile(LocalPath("short.bin"), PatternBytes(10000, 2)));
    EngineSession session;
    ASSERT_TRUE(LoginToTestDir(session));
    ASSERT_NO_FATAL_FAILURE(Download(session, "short.bin", LocalPath("short.bin"), false));
    ExpectCompleted(session, EngineEvent::FileReceived);
    EXPECT_EQ(CompareFiles(DiskPath("short.bin"), LocalPath("short.bin")), "");
}

TEST_P(TransferTest, RefusedDownloadLeavesAnExistingLocalFileWhole) {
    const std::string before = PatternBytes(9000, 3);
    // The name exists locally but not on the server, so RETR is refused while there is a local
    // file to lose.
    ASSERT_TRUE(WriteWholeFile(LocalPath("absent.bin"), before));
    ASSERT_TRUE(WriteWholeFile(DiskPath("present.bin"), PatternBytes(5000, 4)));
    EngineSession session;
    ASSERT_TRUE(LoginToTestDir(session));
    ASSERT_NO_FATAL_FAILURE(Download(session, "absent.bin", LocalPath("absent.bin"), false));

    EXPECT_THAT(session.Notifications(), ElementsAre(EngineEvent::Ready, EngineEvent::FileReceived))
        << session.Dump();
    // A refusal is reported as a completion with success false and one failed command. It isn't an
    // error, so Errors stays empty.
    EXPECT_EQ(session.SuccessAt(EngineEvent::FileReceived), false);
    EXPECT_EQ(session.InfoCount(FtpInfo::ftpiCommandFailed), 1);
    EXPECT_THAT(session.Errors(), IsEmpty());
    // The size is checked on its own so that a failure shows a number. The contents are compared
    // inside EXPECT_TRUE, which keeps 9000 bytes of binary data out of the output.
    EXPECT_EQ(FileSize(LocalPath("absent.bin")), static_cast<std::int64_t>(before.size()));
    EXPECT_TRUE(ReadWholeFile(LocalPath("absent.bin")) == before)
        << "the refused download changed the local file";

    // The session goes on.
    ASSERT_NO_FATAL_FAILURE(Download(session, "present.bin", LocalPath("present.bin"), false));
    ExpectCompleted(session, EngineEvent::FileReceived);
    EXPECT_EQ(CompareFiles(DiskPath("present.bin"), LocalPath("present.bin")), "");
}

// The counterpart of the test above: here no local file exists beforehand, so after the refusal
// there must again be none.
TEST_P(TransferTest, RefusedDownloadRemovesTheLocalFileItCreated) {
    EngineSession session;
    ASSERT_TRUE(LoginToTestDir(session));
    ASSERT_NO_FATAL_FAILURE(Download(session, "absent.bin", LocalPath("new.bin"), false));

    EXPECT_THAT(session.Notifications(), ElementsAre(EngineEvent::Ready, EngineEvent::FileReceived))
        << session.Dump();
    EXPECT_EQ(session.SuccessAt(EngineEvent::FileReceived), false);
    EXPECT_EQ(session.InfoCount(FtpInfo::ftpiCommandFailed), 1);
    // FileSize gives -1 for a missing file, so even an empty file left behind fails here.
    EXPECT_EQ(FileSize(LocalPath("new.bin")), -1) << "the refused download left a file behind";
    EXPECT_TRUE(session.Ftp().FtpConnected());
}

TEST_P(TransferTest, RefusedUploadEndsTheOperationOnly) {
    const std::string bytes = PatternBytes(3000, 5);
    ASSERT_TRUE(WriteWholeFile(LocalPath("up.bin"), bytes));
    EngineSession session;
    ASSERT_TRUE(LoginToTestDir(session));
    // The target directory does not exist on the server, so STOR is refused.
    ASSERT_NO_FATAL_FAILURE(Upload(session, LocalPath("up.bin"), "no such dir/up.bin", false));

    EXPECT_THAT(session.Notifications(), ElementsAre(EngineEvent::Ready, EngineEvent::FileStored))
        << session.Dump();
    EXPECT_EQ(session.SuccessAt(EngineEvent::FileStored), false);
    EXPECT_EQ(session.InfoCount(FtpInfo::ftpiCommandFailed), 1) << session.Dump();
    EXPECT_THAT(session.Errors(), IsEmpty());
    // The refused upload must not have created the missing directory either.
    EXPECT_EQ(FileSize(DiskPath("no such dir")), -1);
    EXPECT_TRUE(ReadWholeFile(LocalPath("up.bin")) == bytes) << "the refused upload changed the local file";

    ASSERT_NO_FATAL_FAILURE(Upload(session, LocalPath("up.bin"), "up.bin", false));
    ExpectCompleted(session, EngineEvent::FileStored);
    EXPECT_EQ(CompareFiles(LocalPath("up.bin"), DiskPath("up.bin")), "");
}

INSTANTIATE_TEST_SUITE_P(Servers, TransferTest, AllSetups(), SetupNamer());
INSTANTIATE_TEST_SUITE_P(Tls, TransferTest, TlsSetups(), SetupNamer());
INSTANTIATE_TEST_SUITE_P(ImplicitTls, TransferTest, ImplicitTlsSetups(), SetupNamer());

// A resumed transfer: the whole file and the part that the other side already holds.
struct ResumeCase {
    // In the resume tests that complete a file this is the source's full length.
    // ResumeUploadOntoAWholeCopyTest uses it for the remote file's length instead, and held for
    // the local one's.
    std::int64_t whole;
    std::int64_t held; // -1: the other side holds no file at all
};

// googletest finds this function by its name and prints a case as "30000 of 100000". Without it,
// the report would show the struct's raw bytes.
void PrintTo(const ResumeCase& c, std::ostream* out) {
    *out << c.held << " of " << c.whole;
}

using ResumeParam = std::tuple<ServerSetup, ResumeCase>;

std::string ResumeCaseName(const testing::TestParamInfo<ResumeParam>& info) {
    const ResumeCase& c = std::get<1>(info.param);
    // A minus sign isn't allowed in a test name, so held = -1 becomes "none", as in
    // "none_of_100000".
    return SetupName(std::get<0>(info.param)) + "_" + (c.held < 0 ? "none" : std::to_string(c.held)) +
           "_of_" + std::to_string(c.whole);
}

class ResumeTest : public TransferTestBase, public testing::WithParamInterface<ResumeParam> {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(UseServer(std::get<0>(GetParam()))); }
    const ResumeCase& Case() const { return std::get<1>(GetParam()); }
};

class ResumeDownloadTest : public ResumeTest {};

TEST_P(ResumeDownloadTest, FetchesTheRestAndTheLastOverlapAgain) {
    const std::string whole = PatternBytes(Case().whole, 21);
    // Needs held to be 0 or more: -1 cast to size_t is npos, and substr would then return the
    // whole file instead of nothing.
    const std::string held = whole.substr(0, static_cast<std::size_t>(Case().held));
    ASSERT_TRUE(WriteWholeFile(DiskPath("resume.bin"), whole));
    ASSERT_TRUE(WriteWholeFile(LocalPath("resume.bin"), held));
    // If the local part is shorter than the overlap, the offset stops at 0 and the whole file is
    // fetched again.
    const std::int64_t offset = std::max<std::int64_t>(0, Case().held - kOverlap);

    EngineSession session;
    ASSERT_TRUE(LoginToTestDir(session));
    ASSERT_NO_FATAL_FAILURE(Download(session, "resume.bin", LocalPath("resume.bin"), true));
    ExpectCompleted(session, EngineEvent::FileReceived);
    EXPECT_EQ(CompareFiles(DiskPath("resume.bin"), LocalPath("resume.bin")), "");
    // REST is expected even when the offset is 0.
    EXPECT_THAT(session.InfoTexts(FtpInfo::ftpiSent), Contains("REST " + std::to_string(offset) + "\r\n"));
    // The overlap counts as transferred. For 30000 of 100000 bytes held, that is 70000 bytes plus
    // kOverlap.
    EXPECT_EQ(session.Ftp().BytesTransferred(), Case().whole - offset);
}

INSTANTIATE_TEST_SUITE_P(Servers, ResumeDownloadTest,
                         Combine(AllSetups(), Values(ResumeCase{100000, 30000}, ResumeCase{100000, 1000},
                                                     ResumeCase{20000, 5184}, ResumeCase{20000, 5185})),
                         ResumeCaseName);
INSTANTIATE_TEST_SUITE_P(Tls, ResumeDownloadTest,
                         Combine(TlsSetups(), Values(ResumeCase{100000, 30000}, ResumeCase{20000, 5185})),
                         ResumeCaseName);
INSTANTIATE_TEST_SUITE_P(ImplicitTls, ResumeDownloadTest,
                         Combine(ImplicitTlsSetups(), Values(ResumeCase{100000, 30000})), ResumeCaseName);

// A local copy whose last bytes are not the remote file's (a copy of another version) is not its beginning:
// the bytes fetched again show it, the resume is refused, and the local file stays exactly as it was.
class ResumeDownloadOfAnotherVersionTest : public ResumeTest {};

TEST_P(ResumeDownloadOfAnotherVersionTest, IsRefusedAndLeavesTheLocalFileAsItWas) {
    const std::string whole = PatternBytes(Case().whole, 21);
    std::string held = whole.substr(0, static_cast<std::size_t>(Case().held));
    // Inverting the bits guarantees a byte that differs from the remote one while the length stays
    // the same, so only the contents can reveal the mismatch. It needs held to be at least 1,
    // since back() on an empty string is undefined.
    held.back() = static_cast<char>(~held.back());
    ASSERT_TRUE(WriteWholeFile(DiskPath("resume.bin"), whole));
    ASSERT_TRUE(WriteWholeFile(LocalPath("resume.bin"), held));

    EngineSession session;
    ASSERT_TRUE(LoginToTestDir(session));
    ASSERT_NO_FATAL_FAILURE(Download(session, "resume.bin", LocalPath("resume.bin"), true));
    EXPECT_THAT(session.Notifications(), ElementsAre(EngineEvent::Ready, EngineEvent::FileReceived))
        << session.Dump();
    EXPECT_EQ(session.SuccessAt(EngineEvent::FileReceived), false);
    // NotResumed tells this refusal apart from a download that failed for another reason.
    EXPECT_TRUE(session.Ftp().NotResumed());
    EXPECT_TRUE(SameBytes(ReadWholeFile(LocalPath("resume.bin")), held));
    EXPECT_TRUE(session.Ftp().FtpConnected());

    // The session goes on, and a download from the start replaces the copy.
    ASSERT_NO_FATAL_FAILURE(Download(session, "resume.bin", LocalPath("resume.bin"), false));
    ExpectCompleted(session, EngineEvent::FileReceived);
    EXPECT_EQ(CompareFiles(DiskPath("resume.bin"), LocalPath("resume.bin")), "");
}

INSTANTIATE_TEST_SUITE_P(Servers, ResumeDownloadOfAnotherVersionTest,
                         Combine(BothModes(), Values(ResumeCase{100000, 30000}, ResumeCase{20000, 1000})),
                         ResumeCaseName);

class ResumeUploadTest : public ResumeTest {};

TEST_P(ResumeUploadTest, ContinuesWhereTheRemoteFileEnds) {
    const std::string whole = PatternBytes(Case().whole, 31);
    ASSERT_TRUE(WriteWholeFile(LocalPath("resume.bin"), whole));
    // With held = -1 no remote file is written, which is a different case from held = 0, where an
    // empty one exists.
    if (Case().held >= 0) {
        ASSERT_TRUE(
            WriteWholeFile(DiskPath("resume.bin"), whole.substr(0, static_cast<std::size_t>(Case().held))));
    }
    // No overlap is sent again: the upload continues exactly at the remote file's end. A missing
    // file and an empty one both give offset 0.
    const std::int64_t offset = std::max<std::int64_t>(0, Case().held);

    EngineSession session;
    ASSERT_TRUE(LoginToTestDir(session));
    ASSERT_NO_FATAL_FAILURE(Upload(session, LocalPath("resume.bin"), "resume.bin", true));
    ExpectCompleted(session, EngineEvent::FileStored);
    EXPECT_EQ(CompareFiles(LocalPath("resume.bin"), DiskPath("resume.bin")), "");
    EXPECT_THAT(session.InfoTexts(FtpInfo::ftpiSent), Contains("SIZE resume.bin\r\n"));
    EXPECT_THAT(session.InfoTexts(FtpInfo::ftpiSent), Contains("REST " + std::to_string(offset) + "\r\n"));
    // Only the rest is counted: 70000 bytes for 30000 of 100000, and a single byte for 4096 of
    // 4097.
    EXPECT_EQ(session.Ftp().BytesTransferred(), Case().whole - offset);
    // The reported size is that of the whole file, not of the part still to be sent.
    EXPECT_THAT(session.InfoTexts(FtpInfo::ftpiTransferSize), ElementsAre(std::to_string(Case().whole)));
}

INSTANTIATE_TEST_SUITE_P(Servers, ResumeUploadTest,
                         Combine(AllSetups(), Values(ResumeCase{100000, 30000}, ResumeCase{100000, -1},
                                                     ResumeCase{4097, 4096}, ResumeCase{4096, 0})),
                         ResumeCaseName);
INSTANTIATE_TEST_SUITE_P(Tls, ResumeUploadTest,
                         Combine(TlsSetups(), Values(ResumeCase{100000, 30000}, ResumeCase{4097, 4096})),
                         ResumeCaseName);
INSTANTIATE_TEST_SUITE_P(ImplicitTls, ResumeUploadTest,
                         Combine(ImplicitTlsSetups(), Values(ResumeCase{100000, 30000})), ResumeCaseName);

// A remote file longer than the local one is not its beginning: the resume is refused before anything
// moves, and the remote file stays as it was. One as long needs nothing more.
class ResumeUploadOntoAWholeCopyTest : public ResumeTest {};

TEST_P(ResumeUploadOntoAWholeCopyTest, SendsNothing) {
    // The roles of the two numbers change here: held is the length of the local file and whole
    // that of the remote one.
    const std::string local = PatternBytes(Case().held, 41);
    const std::string remote = PatternBytes(Case().whole, 41);
    ASSERT_TRUE(WriteWholeFile(LocalPath("resume.bin"), local));
    ASSERT_TRUE(WriteWholeFile(DiskPath("resume.bin"), remote));
    const bool longer = Case().whole > Case().held;

    EngineSession session;
    ASSERT_TRUE(LoginToTestDir(session));
    ASSERT_NO_FATAL_FAILURE(Upload(session, LocalPath("resume.bin"), "resume.bin", true));
    EXPECT_THAT(session.Notifications(), ElementsAre(EngineEvent::Ready, EngineEvent::FileStored))
        << session.Dump();
    // With 20000 remote and 10000 local bytes the upload fails and NotResumed is set. With 10000
    // on both sides it succeeds without sending data.
    EXPECT_EQ(session.SuccessAt(EngineEvent::FileStored), !longer);
    EXPECT_EQ(session.Ftp().NotResumed(), longer);
    if (longer) {
        EXPECT_THAT(session.InfoTexts(FtpInfo::ftpiCommandFailed),
                    ElementsAre("Not resumed: the remote file (" + std::to_string(Case().whole) +
                                " bytes) is longer than the local file (" + std::to_string(Case().held) +
                                " bytes)"));
    }
    EXPECT_EQ(session.Ftp().BytesTransferred(), 0);
    // The commands end with SIZE. No data port is set up and no REST or STOR follows, so the
    // decision rests on the two lengths alone.
    EXPECT_THAT(session.InfoTexts(FtpInfo::ftpiSent), ElementsAre("TYPE I\r\n", "SIZE resume.bin\r\n"));
    EXPECT_TRUE(SameBytes(ReadWholeFile(DiskPath("resume.bin")), remote));
}

INSTANTIATE_TEST_SUITE_P(Servers, ResumeUploadOntoAWholeCopyTest,
                         Combine(BothModes(), Values(ResumeCase{20000, 10000}, ResumeCase{10000, 10000})),
                         ResumeCaseName);

} // namespace
} // namespace lumo::test
