// Downloads against the scripted server: the bytes and the size, refusals and failures before and after
// the data, broken connections, and the local file.
#include "tests/ftp/transfer_fake_server.h"
#include "tests/support/event_loop_wait.h"
#include "tests/support/test_files.h"

#include <algorithm>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumo::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class Downloads : public TransferFakeServerSession {};

TEST_F(Downloads, DownloadIsByteExactAndReportsItsSize) {
    const std::string content = PatternBytes(4097, 1);
    DownloadStart("150 Opening (4097 bytes)\r\n", TTransferType::BinaryTransfer, "213 4097\r\n")
        .ConnectData()
        .SendDataInPieces(content, {1, 2048, 4096}, 5)
        .CloseData()
        .Reply("226 Done\r\n")
        .WaitForClientClose();
    LogIn();
    Download("a.bin");
    ASSERT_TRUE(log.WaitFor("done OnFileReceived success=1")) << Dump();
    // The whole story after the login is compared, so order and number count. SIZE and the 150
    // reply both name 4097, yet the size is told once, and "ready" comes before the completion
    // event.
    EXPECT_THAT(TranscriptFrom(AfterLogin()),
                ElementsAre("info ftpiTransferSize 4097", "info ftpiTransferDone Transfer done", "ready",
                            "done OnFileReceived success=1"));
    EXPECT_TRUE(SameBytes(ReadWholeFile(Local("a.bin")), content));
    EXPECT_EQ(ftp.BytesTransferred(), 4097);
    EXPECT_GT(log.ProgressReports(), 0);
}

// Without SIZE: in ASCII mode the count may differ from the remote file's size.
TEST_F(Downloads, AsciiModeAsksForTypeAForFilesToo) {
    DownloadStart("150 ok\r\n", TTransferType::AsciiTransfer)
        .ConnectData()
        .SendData("text\r\n")
        .CloseData()
        .Reply("226 Done\r\n")
        .WaitForClientClose();
    ftp.SetTransferMode(TTransferType::AsciiTransfer);
    LogIn();
    Download("a.txt");
    ASSERT_TRUE(log.WaitFor("done OnFileReceived success=1")) << Dump();
    // The type shows up in the script alone: it was told to expect an ASCII transfer, so a wrong
    // TYPE command has to appear among the server's failures.
    EXPECT_THAT(server.Failures(), IsEmpty());
}

TEST_F(Downloads, SizeThatIsNoNumberIsReportedAsUnknown) {
    // The text in the brackets looks like a size but is negative. It is passed on as 0, and the
    // one byte that arrives is not held against it, so the download succeeds.
    DownloadStart("150 Opening (-12 bytes)\r\n")
        .ConnectData()
        .SendData("x")
        .CloseData()
        .Reply("226 Done\r\n")
        .WaitForClientClose();
    LogIn();
    Download("a.bin");
    ASSERT_TRUE(log.WaitFor("done OnFileReceived success=1")) << Dump();
    EXPECT_TRUE(log.Has("info ftpiTransferSize 0"));
}

// A binary download whose byte count differs from the size the server announced did not succeed, whatever
// the server says at the end. What arrived stays, so the download can be resumed.
struct AnnouncedSizeCase {
    std::string id;
    std::size_t sent; // of the 16384 bytes announced
};

class DownloadOfOtherThanTheAnnouncedSize : public Downloads,
                                            public ::testing::WithParamInterface<AnnouncedSizeCase> {};

TEST_P(DownloadOfOtherThanTheAnnouncedSize, FailsAndKeepsWhatArrived) {
    // The pattern is one byte longer than the announced 16384, so a single source serves the rows
    // that send too little, nothing and one byte too many.
    const std::string content = PatternBytes(16385, 1).substr(0, GetParam().sent);
    DownloadStart("150 Opening BINARY mode data connection for remote.bin (16384 bytes).\r\n")
        .ConnectData()
        .SendData(content)
        .CloseData()
        .Reply("226 Transfer complete.\r\n")
        .WaitForClientClose();
    LogIn();
    Download("a.bin");
    ASSERT_TRUE(log.WaitFor("done OnFileReceived success=0")) << Dump();
    // For the row "Short" this is "error 28 received 8192 bytes where the server announced 16384".
    // The count of exactly 1 also rules out a second report of the same mismatch.
    EXPECT_EQ(log.Count("error 28 received " + std::to_string(GetParam().sent) +
                        " bytes where the server announced 16384"),
              1)
        << Dump();
    EXPECT_TRUE(SameBytes(ReadWholeFile(Local("a.bin")), content));
    // The count is that of the bytes received, not the announced size, also when the download
    // failed.
    EXPECT_EQ(ftp.BytesTransferred(), static_cast<std::int64_t>(GetParam().sent));
    EXPECT_TRUE(ftp.FtpConnected());
}

INSTANTIATE_TEST_SUITE_P(Counts, DownloadOfOtherThanTheAnnouncedSize,
                         ::testing::Values(AnnouncedSizeCase{"Short", 8192}, AnnouncedSizeCase{"Nothing", 0},
                                           AnnouncedSizeCase{"Long", 16385}),
                         [](const auto& row) { return row.param.id; });

// In binary mode the engine asks the remote file's size first, so a download cut short is caught also
// where the preliminary reply names no size; the size SIZE gives wins over one the reply names.
struct RemoteSizeCase {
    std::string id;
    // The reply to RETR. It may name no size, or one that contradicts the size SIZE gave.
    std::string preliminary;
    std::size_t sent; // of the 16384 bytes SIZE gives
    // The transcript line that ends the download, which also says whether success is expected.
    std::string end;
};

class DownloadHeldToTheRemoteSize : public Downloads, public ::testing::WithParamInterface<RemoteSizeCase> {};

TEST_P(DownloadHeldToTheRemoteSize, FailsUnlessItArrivesWhole) {
    const std::string content = PatternBytes(16385, 1).substr(0, GetParam().sent);
    // SIZE answers 16384 in each row. In "ShortAsAnnounced" the 150 reply names 8192 and exactly
    // 8192 bytes arrive, so the download would pass if the reply's figure were the measure; it
    // must fail because SIZE wins.
    DownloadStart(GetParam().preliminary, TTransferType::BinaryTransfer, "213 16384\r\n")
        .ConnectData()
        .SendData(content)
        .CloseData()
        .Reply("226 Transfer complete.\r\n")
        .WaitForClientClose();
    LogIn();
    Download("a.bin");
    ASSERT_TRUE(log.WaitFor(GetParam().end)) << Dump();
    if (GetParam().sent != 16384) {
        // With a size from SIZE the error compares the end of the local file with the remote file.
        // This is a different text from the one used when just the preliminary reply names a size,
        // though the error number is the same.
        EXPECT_EQ(log.Count("error 28 the local file ends at " + std::to_string(GetParam().sent) +
                            " bytes where the remote file has 16384"),
                  1)
            << Dump();
    }
    // Checked for failed rows too: a short or overlong download keeps its bytes on disk.
    EXPECT_TRUE(SameBytes(ReadWholeFile(Local("a.bin")), content));
    EXPECT_THAT(server.Failures(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Counts, DownloadHeldToTheRemoteSize,
    ::testing::Values(RemoteSizeCase{"Whole", "150 Opening data connection.\r\n", 16384,
                                     "done OnFileReceived success=1"},
                      RemoteSizeCase{"ShortWithoutAnnouncedSize", "150 Opening data connection.\r\n", 8192,
                                     "done OnFileReceived success=0"},
                      RemoteSizeCase{"LongWithoutAnnouncedSize", "150 Opening data connection.\r\n", 16385,
                                     "done OnFileReceived success=0"},
                      RemoteSizeCase{"ShortAsAnnounced", "150 Opening (8192 bytes).\r\n", 8192,
                                     "done OnFileReceived success=0"}),
    [](const auto& row) { return row.param.id; });

// In ASCII mode line ends may change on the way, so the count cannot be held against the size.
TEST_F(Downloads, AsciiDownloadIsNotHeldToTheAnnouncedSize) {
    // The ten bytes fit five lines of a letter and \n, 5 * 2. With \r\n on the wire they become 5
    // * 3 = 15 bytes, which must still count as success.
    DownloadStart("150 Opening ASCII mode data connection for remote.bin (10 bytes).\r\n",
                  TTransferType::AsciiTransfer)
        .ConnectData()
        .SendData("a\r\nb\r\nc\r\nd\r\ne\r\n")
        .CloseData()
        .Reply("226 Done\r\n")
        .WaitForClientClose();
    ftp.SetTransferMode(TTransferType::AsciiTransfer);
    LogIn();
    Download("a.txt");
    ASSERT_TRUE(log.WaitFor("done OnFileReceived success=1")) << Dump();
}

// Without an abort, 426 is the server's last word: the download failed.
TEST_F(Downloads, DataClosedEarlyThen426EndsTheDownloadAsFailed) {
    // The data connection closes in the ordinary way after seven bytes, so the end of the data
    // alone must not complete the download; the final reply decides.
    DownloadStart()
        .ConnectData()
        .SendData("partial")
        .CloseData()
        .Reply("426 Connection closed\r\n")
        .Expect("NOOP")
        .Reply("200 ok\r\n");
    LogIn();
    Download("a.bin");
    ASSERT_TRUE(log.WaitFor("done OnFileReceived success=0")) << Dump();
    EXPECT_TRUE(log.Has("info ftpiCommandFailed"));
    // The failure ends the operation, not the session: the engine is idle again and still
    // connected.
    EXPECT_FALSE(ftp.Busy());
    EXPECT_TRUE(ftp.FtpConnected());
}

TEST_F(Downloads, RefusedDownloadLeavesAnExistingLocalFileWhole) {
    DownloadStart("550 No such file\r\n");
    // A second refusal in the same session, for the request whose local file does not exist yet.
    DownloadExchange("550 No such file\r\n");
    ASSERT_TRUE(WriteWholeFile(Local("precious"), "the user's own data"));
    LogIn();
    Download("precious");
    ASSERT_TRUE(log.WaitFor("done OnFileReceived success=0")) << Dump();
    EXPECT_EQ(ReadWholeFile(Local("precious")), "the user's own data");
    Download("created-by-request");
    // The log counts over the whole transcript and the first refusal left the same line there, so
    // the wait must ask for two; with one it would return at once.
    ASSERT_TRUE(log.WaitFor("done OnFileReceived success=0", 5000, 2)) << Dump();
    // A refused request must leave no empty file behind where there was none before.
    EXPECT_FALSE(Exists(Local("created-by-request")));
    EXPECT_EQ(log.Count("info ftpiCommandFailed"), 2);
}

// Some servers connect at PORT and may close the data connection before they
// answer RETR: the local file waits for that answer.
struct EarlyDataCase {
    std::string id;
    std::string answer;
    // The completion line to wait for once the answer has been sent.
    std::string completion;
    // What the existing file holds at the end: nothing after an accepted transfer of no bytes, its
    // old text after a refusal.
    std::string fileAfter;
};

class DataEndingBeforeTheAnswerToRetr : public Downloads,
                                        public ::testing::WithParamInterface<EarlyDataCase> {};

TEST_P(DataEndingBeforeTheAnswerToRetr, WaitsForIt) {
    server.AcceptLogin();
    // The server connects right after PORT, closes the data connection once RETR has come in, and
    // holds its answer back until the test releases it. This fixes the order of events that would
    // otherwise depend on timing.
    DownloadPort()
        .ConnectData()
        .Expect("RETR remote.bin")
        .CloseData()
        .WaitForRelease()
        .Reply(GetParam().answer)
        .WaitForClientClose();
    ASSERT_TRUE(WriteWholeFile(Local("kept"), "the user's own data"));
    LogIn();
    Download("kept");
    // The end of the data must have reached the engine before the answer is released, or the case
    // under test would not occur.
    ASSERT_TRUE(log.WaitFor("info ftpiTransferDone Transfer done")) << Dump();
    log.Settle(); // the data connection has ended before the answer comes
    server.Release();
    ASSERT_TRUE(log.WaitFor(GetParam().completion)) << Dump();
    // Checked apart from the content, since the accepted row expects an empty text and the file
    // must be emptied, not missing.
    EXPECT_TRUE(Exists(Local("kept")));
    EXPECT_EQ(ReadWholeFile(Local("kept")), GetParam().fileAfter);
}

INSTANTIATE_TEST_SUITE_P(Answers, DataEndingBeforeTheAnswerToRetr,
                         ::testing::Values(EarlyDataCase{"Accepted", "125 Transfer starting\r\n226 Done\r\n",
                                                         "done OnFileReceived success=1", ""},
                                           EarlyDataCase{"Refused", "550 No such file\r\n",
                                                         "done OnFileReceived success=0",
                                                         "the user's own data"}),
                         [](const auto& row) { return row.param.id; });

// The server's preliminary reply promises data but is no data: a download that then fails leaves an
// existing file as it was and removes a file it created.
struct FailureAfterPreliminaryCase {
    std::string id;
    // A 550 ends the download as failed. A 226 claims success although no data connection was
    // made, so the engine goes on waiting for one until the reply time-out ends the session.
    std::string finalReply; // after "150", with no data connection ever made
    std::string end;
    bool fileExists;
};

class DownloadThatFailsAfterItsPreliminaryReply
    : public Downloads,
      public ::testing::WithParamInterface<FailureAfterPreliminaryCase> {};

TEST_P(DownloadThatFailsAfterItsPreliminaryReply, LeavesTheLocalFileAlone) {
    ftp.SetTimeOutReply(1); // the data connection a 226 speaks of never comes
    // The 19 bytes announced are exactly the length of the text in the existing file, so a
    // comparison of lengths alone could not tell that nothing arrived.
    DownloadStart("150 Opening BINARY mode data connection for remote.bin (19 bytes).\r\n")
        .Pause(100)
        .Reply(GetParam().finalReply)
        .WaitForClientClose();
    if (GetParam().fileExists) {
        ASSERT_TRUE(WriteWholeFile(Local("target"), "the user's own data"));
    }
    LogIn();
    Download("target");
    ASSERT_TRUE(log.WaitFor(GetParam().end, 10000)) << Dump();
    // The rows that end in "quit" wait for no completion line, so a success reported on the way
    // has to be ruled out here.
    EXPECT_FALSE(log.Has("done OnFileReceived success=1"));
    // Holds in both directions: an existing file is still there, and a new one was either not made
    // or removed again.
    EXPECT_EQ(Exists(Local("target")), GetParam().fileExists);
    if (GetParam().fileExists) {
        EXPECT_EQ(ReadWholeFile(Local("target")), "the user's own data");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Replies, DownloadThatFailsAfterItsPreliminaryReply,
    ::testing::Values(FailureAfterPreliminaryCase{"RefusedExistingFile", "550 Failed to open file\r\n",
                                                  "done OnFileReceived success=0", true},
                      FailureAfterPreliminaryCase{"RefusedNewFile", "550 Failed to open file\r\n",
                                                  "done OnFileReceived success=0", false},
                      FailureAfterPreliminaryCase{"DoneWithoutDataExistingFile", "226 Done\r\n", "quit",
                                                  true},
                      FailureAfterPreliminaryCase{"DoneWithoutDataNewFile", "226 Done\r\n", "quit", false}),
    [](const auto& row) { return row.param.id; });

TEST_F(Downloads, NoDataConnectionThen425EndsTheDownload) {
    // The server's refusal ends the wait for the data connection; no time-out is needed, and the
    // control connection stays usable.
    DownloadStart().Pause(200).Reply("425 Can't open data connection\r\n").WaitForClientClose();
    LogIn();
    Download("a.bin");
    ASSERT_TRUE(log.WaitFor("done OnFileReceived success=0")) << Dump();
    EXPECT_TRUE(ftp.FtpConnected());
}

TEST_F(Downloads, NoDataConnectionAndNoReplyTimesOut) {
    // The server stays silent for longer than the engine's reply time-out, so the engine itself
    // has to give up. That is fatal to the session, hence the wait for "quit".
    DownloadStart().Pause(5000);
    ftp.SetTimeOutReply(1);
    LogIn();
    Download("a.bin");
    ASSERT_TRUE(log.WaitFor("quit", 5000)) << Dump();
    EXPECT_TRUE(log.Has("error 8 Error"));
    EXPECT_FALSE(ftp.Busy());
}

TEST_F(Downloads, ControlConnectionLostDuringADownload) {
    DownloadStart().ConnectData().SendData("some").CloseControl();
    LogIn();
    Download("a.bin");
    ASSERT_TRUE(log.WaitFor("quit")) << Dump();
    // The server's end closes the data connection too, and that close may come first.
    std::vector<std::string> story = TranscriptFrom(AfterLogin() + 1);
    // Taking the line out wherever it stands makes both orders of the two closes compare equal.
    std::erase(story, "info ftpiTransferDone Transfer done");
    // A lost control connection still completes the running operation, as failed, and does so
    // before "quit" ends the session.
    EXPECT_THAT(story, ElementsAre("info ftpiDisconnected Disconnected", "ready",
                                   "done OnFileReceived success=0", "quit"));
    EXPECT_FALSE(ftp.Busy());
    EXPECT_FALSE(ftp.FtpConnected());
}

// A local file that cannot be made ends the download at once; the session goes on.
struct UnwritablePathCase {
    std::string id;
    std::string inside; // below the scratch directory; empty: the directory itself
    std::string reason;
};

class DownloadIntoAPathThatCannotBeWritten : public Downloads,
                                             public ::testing::WithParamInterface<UnwritablePathCase> {};

TEST_P(DownloadIntoAPathThatCannotBeWritten, EndsWithLocalOpen) {
    const std::string path = GetParam().inside.empty() ? dir_.Path() : dir_.Path() + "/" + GetParam().inside;
    // The script has no step for a transfer after the login: the request has to fail on the local
    // side.
    server.AcceptLogin().WaitForClientClose();
    LogIn();
    ftp.SetLocalFile(path);
    ftp.SetRemoteFile("remote.bin");
    // The transcript's length is noted before the request, and the wait is for any three further
    // lines. If the wrong ones come, the comparison below shows them instead of a bare time-out.
    const std::size_t before = log.Transcript().size();
    ftp.RetrieveFile(false);
    ASSERT_TRUE(PumpUntil([&] { return log.Transcript().size() >= before + 3; }, 2000)) << Dump();
    EXPECT_THAT(TranscriptFrom(before),
                ElementsAre("error 21 " + path, "ready", "done OnFileReceived success=0"));
    // These are the system's own words for the failed open: one for opening a directory to write,
    // one for a path whose folder is missing.
    EXPECT_EQ(ftp.LocalErrorReason(), GetParam().reason);
    EXPECT_TRUE(ftp.FtpConnected());
}

INSTANTIATE_TEST_SUITE_P(Paths, DownloadIntoAPathThatCannotBeWritten,
                         ::testing::Values(UnwritablePathCase{"Directory", "", "Is a directory"},
                                           UnwritablePathCase{"MissingFolder", "no/such/file",
                                                              "No such file or directory"}),
                         [](const auto& row) { return row.param.id; });

// A download inside an open directory never writes through a link lying there; a path set afterwards is
// opened as it stands again.
TEST_F(Downloads, DownloadInsideAnOpenDirectoryNeverWritesThroughALink) {
    ASSERT_TRUE(WriteWholeFile(Local("outside.bin"), "not to be touched"));
    ASSERT_EQ(::mkdir(Local("dl").c_str(), 0755), 0);
    ASSERT_EQ(::symlink(Local("outside.bin").c_str(), Local("dl/a.bin").c_str()), 0);
    // The test opens this descriptor and closes it at the end; the engine merely borrows it, so it
    // must stay open while the download uses it.
    const int directory = ::open(Local("dl").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(directory, 0);
    const std::string content = PatternBytes(4097, 2);
    // The script serves one download although two are requested. The first fails when the local
    // file is opened, so this exchange is left for the second.
    DownloadStart("150 Opening (4097 bytes)\r\n", TTransferType::BinaryTransfer, "213 4097\r\n")
        .ConnectData()
        .SendData(content)
        .CloseData()
        .Reply("226 Done\r\n")
        .WaitForClientClose();
    LogIn();
    // The order matters. A path set by SetLocalFile drops the directory again, so the directory
    // and the name inside it have to be set last.
    ftp.SetLocalFile(Local("dl/a.bin"));
    ftp.SetLocalFileAt(directory, "a.bin");
    ftp.SetRemoteFile("remote.bin");
    ftp.RetrieveFile(false);
    ASSERT_TRUE(log.WaitFor("done OnFileReceived success=0")) << Dump();
    EXPECT_TRUE(log.Has("error 21 " + Local("dl/a.bin"))) << Dump();
    // The system's words for ELOOP, which open gives when told not to follow links and the last
    // part of the name is one. The error line above still names the full path.
    EXPECT_EQ(ftp.LocalErrorReason(), "Too many levels of symbolic links");
    // The refusal must come before anything is written or cut short, so the link's target keeps
    // its text.
    EXPECT_EQ(ReadWholeFile(Local("outside.bin")), "not to be touched");

    Download("plain.bin");
    // The new path has replaced the directory; -1 means that none is set.
    EXPECT_EQ(ftp.LocalDirectory(), -1);
    ASSERT_TRUE(log.WaitFor("done OnFileReceived success=1")) << Dump();
    EXPECT_TRUE(SameBytes(ReadWholeFile(Local("plain.bin")), content));
    ::close(directory);
}

TEST_F(Downloads, DownloadIntoAFullDeviceRunsOutWithoutWriting) {
    DownloadStart()
        .ConnectData()
        .SendData(PatternBytes(1 << 20, 1))
        .CloseData()
        .Reply("226 Done\r\n")
        .WaitForClientClose();
    LogIn();
    // On Linux this device opens normally and then fails each write with ENOSPC, so the error
    // comes from writing and not from opening.
    ftp.SetLocalFile("/dev/full");
    ftp.SetRemoteFile("remote.bin");
    ftp.RetrieveFile(false);
    ASSERT_TRUE(log.WaitFor("done OnFileReceived success=0")) << Dump();
    // A megabyte arrives in many pieces, but the failed write is reported once.
    EXPECT_EQ(log.Count("error 22 /dev/full"), 1);
    EXPECT_EQ(ftp.LocalErrorReason(), "No space left on device");
    // The count is of bytes received: all 1048576 are taken from the connection though none could
    // be stored.
    EXPECT_EQ(ftp.BytesTransferred(), 1 << 20);
}

TEST_F(Downloads, MissingNamesEndTheRequestAtOnce) {
    server.AcceptLogin().WaitForClientClose();
    LogIn();
    ftp.SetLocalFile(Local("a"));
    ftp.SetRemoteFile("");
    ftp.RetrieveFile(false);
    ASSERT_TRUE(log.WaitFor("done OnFileReceived success=0")) << Dump();
    // The blank at the end belongs to the line: the log puts one after the number even when the
    // error's text is empty, as the missing name is here.
    EXPECT_TRUE(log.Has("error 24 "));
    ftp.SetRemoteFile("r");
    ftp.SetLocalFile("");
    // An upload this time, so its completion line differs from the one above and cannot be
    // mistaken for it.
    ftp.StoreFile(false);
    ASSERT_TRUE(log.WaitFor("done OnFileStored success=0")) << Dump();
    EXPECT_TRUE(log.Has("error 21 "));
    EXPECT_EQ(ftp.LocalErrorReason(), "no local file name given");
}

// A download reports once per receive, and no receive takes more than one call's worth.
TEST_F(Downloads, DownloadReportsEachReceiveOfAtMostOneCall) {
    // More than two full calls, so at least three receives are needed and the cap is really put to
    // the test.
    const std::int64_t size = 2 * kCall + 1000;
    const std::string content = PatternBytes(size, 4);
    DownloadStart("150 Opening (" + std::to_string(size) + " bytes)\r\n")
        .ConnectData()
        .SendData(content)
        .CloseData()
        .Reply("226 Done\r\n")
        .WaitForClientClose();
    ProgressFigures figures(ftp);
    LogIn();
    Download("a.bin");
    ASSERT_TRUE(log.WaitFor("done OnFileReceived success=1")) << Dump();
    EXPECT_TRUE(SameBytes(ReadWholeFile(Local("a.bin")), content));
    ASSERT_FALSE(figures.bytes.empty());
    EXPECT_EQ(figures.bytes.back(), size);
    std::int64_t before = 0;
    for (const std::int64_t count : figures.bytes) {
        // Strictly greater: a report without new bytes would fail here. The step from one report
        // to the next is the size of one receive, the first being measured from 0.
        EXPECT_GT(count, before);
        EXPECT_LE(count - before, kCall);
        before = count;
    }
    EXPECT_TRUE(std::is_sorted(figures.times.begin(), figures.times.end()));
}

// An operation a fatal failure ended does not complete later, in another session.
TEST_F(Downloads, OperationEndedByAFailureDoesNotCompleteInTheNextSession) {
    server.AcceptLogin()
        .Expect("TYPE I")
        .Reply("200 ok\r\n")
        .Expect("SIZE remote.bin")
        .Reply(kSizeUnknown)
        .Expect("PORT ")
        .Reply("500 No\r\n")
        .WaitForClientClose();
    LogIn();
    Download("a.bin");
    ASSERT_TRUE(log.WaitFor("quit")) << Dump();
    test::FakeFtpServer next;
    // The second login is refused too, so this session ends without an operation of its own; a
    // download completion seen in it could stem just from the first one.
    next.Greet().Expect("USER ").Reply("530 Not you\r\n").Expect("QUIT").Reply("221 Bye\r\n").CloseControl();
    next.Start();
    ftp.SetFtpPort(next.Port());
    ftp.Login();
    // The log is not emptied between the sessions, so the second "quit" has to be asked for by
    // number.
    ASSERT_TRUE(log.WaitFor("quit", 5000, 2)) << Dump();
    // The transcript covers both sessions, so no completion of the download may appear in either,
    // whether as failed or as done.
    EXPECT_FALSE(log.Has("done OnFileReceived success=0")) << Dump();
    EXPECT_FALSE(log.Has("done OnFileReceived success=1")) << Dump();
}

} // namespace
} // namespace lumo::test
