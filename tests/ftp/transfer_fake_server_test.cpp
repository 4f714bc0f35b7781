// Listings and transfers against the scripted server: the two halves of a
// transfer, the data peer check, refusals, broken connections, the local file.
#include "tests/ftp/fake_server_session.h"
#include "tests/support/event_loop_wait.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gmock/gmock.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace lumo {
namespace {

using test::PatternBytes;
using test::PumpUntil;
using test::ReadWholeFile;
using test::SameBytes;
using test::WriteWholeFile;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// Both entries keep their "\r\n" because the tests send them as they go over the wire. The byte
// counts below include those two bytes, and one comparison cuts them off again.
const std::string kFileLine = "-rw-r--r--   1 owner group    1234 Mar 14  1997 notes.txt\r\n";
const std::string kDirLine = "drwxr-xr-x   2 owner group     512 Jan  5 12:00 my dir\r\n";

// Asks the file system itself, so that a test can tell a file that was removed or never made from
// one that is there.
bool Exists(const std::string& path) {
    return std::filesystem::exists(path);
}

// Common ground of the tests below. A test first queues what the server expects and answers, then
// logs in, starts an operation on ftp, and waits for the line its completion leaves in the log.
// The helpers hold the openings that many scripts share. What comes after the preliminary reply is
// the part under test and is chained on by the test itself.
class Transfers : public test::FakeServerSession {
protected:
    // Builds a path in the test's scratch directory. It creates nothing, so the same helper serves
    // files that must be missing.
    std::string Local(const char* name) const { return dir_.Path() + "/" + name; }

    // The script up to the LIST command's preliminary reply.
    test::FakeFtpServer& ListingStart() {
        // The order is the client's own: working directory, ASCII type, data port, then LIST. The
        // reference returned is the fixture's server, so a test goes on chaining the data
        // connection and the final reply.
        return server.AcceptLogin()
            .Expect("PWD")
            .Reply("257 \"/pub\" is current\r\n")
            .Expect("TYPE A")
            .Reply("200 Type set\r\n")
            .AcceptPort()
            .Expect("LIST")
            .Reply("150 Here it comes\r\n");
    }
    // A binary download is held to the size named in the preliminary reply. A test that sends
    // another number of bytes and expects success must therefore pass a reply that gives that
    // number, or no valid one.
    test::FakeFtpServer& DownloadStart(const std::string& preliminary = "150 Opening (4097 bytes)\r\n") {
        return server.AcceptLogin()
            .Expect("TYPE I")
            .Reply("200 Type set\r\n")
            .AcceptPort()
            .Expect("RETR remote.bin")
            .Reply(preliminary);
    }
    // The server's side of an upload up to its go-ahead. No size is named here, as the length of
    // an upload comes from the local file.
    test::FakeFtpServer& UploadStart() {
        return server.AcceptLogin()
            .Expect("TYPE I")
            .Reply("200 Type set\r\n")
            .AcceptPort()
            .Expect("STOR remote.bin")
            .Reply("150 Send it\r\n");
    }
    // Sets both names and starts the download without waiting for it. The outcome comes through
    // the log once the event loop runs, so a test can act while the transfer is under way.
    void Download(const char* local, bool resume = false) {
        ftp.SetLocalFile(Local(local));
        ftp.SetRemoteFile("remote.bin");
        ftp.RetrieveFile(resume);
    }
    // Counterpart of Download: the same pair of names, with the local file as the source. The
    // remote name has to match the one the scripts expect after STOR.
    void Upload(const char* local, bool resume = false) {
        ftp.SetLocalFile(Local(local));
        ftp.SetRemoteFile("remote.bin");
        ftp.StoreFile(resume);
    }
    // Number of transcript entries a login leaves behind. Comparisons of a whole transcript start
    // at this index, so one more or one fewer entry in the login shifts them.
    std::size_t AfterLogin() const { return 4; }
    // Logs in, lists, and waits for the listing to complete.
    bool LogInAndList(int timeoutMs = 5000) {
        // LogIn may fail by a fatal assertion, which leaves only LogIn itself. Without the check
        // that follows, the listing would start on a session that never came up and the test would
        // report a misleading timeout.
        LogIn();
        if (HasFatalFailure())
            return false;
        ftp.ListDirectory();
        // Waits for success only, so a listing that completes as failed also shows up as a timeout
        // here. Callers print Dump() to tell the two apart.
        return log.WaitFor("done OnListingDone success=1", timeoutMs);
    }

    // Scratch directory of the test. Local() builds its paths here, so the local files of one test
    // are not those of another.
    test::TempDir dir_{"lumo-transfer-"};
};

// The plain course of a listing, checked as an exact sequence: the listing is ready, the transfer
// is done, the client is ready, and the completion comes last.
TEST_F(Transfers, ListingCollectsLinesAndSortsNamesIntoFilesAndDirectories) {
    ListingStart()
        .ConnectData()
        .SendData("total 2\r\n" + kFileLine + kDirLine)
        .CloseData()
        .Reply("226 Done\r\n")
        .WaitForClientClose();
    ASSERT_TRUE(LogInAndList()) << Dump();
    EXPECT_THAT(TranscriptFrom(AfterLogin()),
                ElementsAre("info ftpiListingReady Listing ready", "info ftpiTransferDone Transfer done",
                            "ready", "done OnListingDone success=1"));
    EXPECT_EQ(ftp.InitialDirectory(), "/pub");
    // The "total 2" line is kept among the raw lines but names no entry, so three lines give one
    // file and one directory.
    EXPECT_EQ(ftp.ListingLines().size(), 3u);
    EXPECT_THAT(ftp.ListingFiles(), ElementsAre("notes.txt"));
    EXPECT_THAT(ftp.ListingDirectories(), ElementsAre("my dir"));
    EXPECT_EQ(log.ListingLines(), ftp.ListingLines());
    // The count is of raw bytes, line ends included. The 9 is "total 2" with its seven characters
    // plus "\r\n".
    EXPECT_EQ(ftp.BytesTransferred(), static_cast<std::int64_t>(9 + kFileLine.size() + kDirLine.size()));
    EXPECT_FALSE(ftp.ReceivingListing());
    EXPECT_THAT(server.Failures(), IsEmpty());
}

// The 226 arrives 100 ms before the data connection is even opened. The listing has to wait for
// both halves, the final reply and the end of the data, whichever comes first.
TEST_F(Transfers, FinalReplyBeforeTheDataCloseStillGivesOneReadyNotification) {
    ListingStart()
        .Reply("226 Done early\r\n")
        .Pause(100)
        .ConnectData()
        .SendData(kFileLine)
        .CloseData()
        .Expect("NOOP")
        .Reply("200 ok\r\n");
    ASSERT_TRUE(LogInAndList()) << Dump();
    ftp.SendCommand("NOOP");
    // Pumping on past the completion gives a surplus ready notification time to appear before the
    // count below is taken. The NOOP gives the script a definite end to wait for.
    PumpUntil([&] { return server.WaitDone(0); }, 2000);
    EXPECT_EQ(log.Count("ready"), 2); // login and listing
    EXPECT_THAT(ftp.ListingFiles(), ElementsAre("notes.txt"));
}

// The end of the data also ends a line. The last entry has neither CR nor LF, and without that
// rule last.txt would be missing from the files.
TEST_F(Transfers, LastListingLineWithoutLineEndIsKept) {
    ListingStart()
        .ConnectData()
        .SendData(kDirLine + "-rw-r--r-- 1 o g 5 Jan 1 2020 last.txt")
        .CloseData()
        .Reply("226 Done\r\n")
        .WaitForClientClose();
    ASSERT_TRUE(LogInAndList()) << Dump();
    EXPECT_THAT(ftp.ListingFiles(), ElementsAre("last.txt"));
}

// Some servers end listing lines with LF alone. A CR right before the LF belongs to the line end, a CR
// anywhere else to the line.
TEST_F(Transfers, ListingLinesEndingInLfAloneAreLinesToo) {
    // The first send ends in "split.txt\r" and the second begins with "\n", so the two halves of
    // one line end can reach the client in separate receives. A CR at the end of a receive cannot
    // be judged until the next byte is known.
    ListingStart()
        .ConnectData()
        .SendDataInPieces("total 3\n-rw-r--r-- 1 o g 5 Jan 1 2020 lf.txt\n"
                          "-rw-r--r-- 1 o g 5 Jan 1 2020 crlf.txt\r\n"
                          "-rw-r--r-- 1 o g 5 Jan 1 2020 cr\rinside.txt\n" +
                              kDirLine + "-rw-r--r-- 1 o g 5 Jan 1 2020 split.txt\r",
                          {10, 52}, 5)
        .SendData("\n-rw-r--r-- 1 o g 5 Jan 1 2020 last.txt")
        .CloseData()
        .Reply("226 Done\r\n")
        .WaitForClientClose();
    ASSERT_TRUE(LogInAndList()) << Dump();
    // The raw lines show the rule directly: "cr\rinside.txt" keeps its CR while "crlf.txt" and
    // "split.txt" lose theirs. The substr call takes the two bytes of "\r\n" off kDirLine.
    EXPECT_THAT(ftp.ListingLines(), ElementsAre("total 3", "-rw-r--r-- 1 o g 5 Jan 1 2020 lf.txt",
                                                "-rw-r--r-- 1 o g 5 Jan 1 2020 crlf.txt",
                                                "-rw-r--r-- 1 o g 5 Jan 1 2020 cr\rinside.txt",
                                                kDirLine.substr(0, kDirLine.size() - 2),
                                                "-rw-r--r-- 1 o g 5 Jan 1 2020 split.txt",
                                                "-rw-r--r-- 1 o g 5 Jan 1 2020 last.txt"));
    EXPECT_THAT(ftp.ListingFiles(),
                ElementsAre("lf.txt", "crlf.txt", "cr\rinside.txt", "split.txt", "last.txt"));
    EXPECT_THAT(ftp.ListingDirectories(), ElementsAre("my dir"));
}

// The zero byte sits inside a name. Dropping just that byte gives "oddname.txt", and the directory
// after it shows that the rest of the listing was not cut off there.
TEST_F(Transfers, ZeroByteInAListingIsDroppedAndNothingElse) {
    std::string data = kFileLine + "-rw-r--r-- 1 o g 5 Jan 1 2020 odd";
    // The zero byte is added as a character of its own. Inside a string literal it would end the
    // text, since the conversion to std::string stops at the first zero.
    data += '\0';
    data += "name.txt\r\n" + kDirLine;
    ListingStart().ConnectData().SendData(data).CloseData().Reply("226 Done\r\n").WaitForClientClose();
    ASSERT_TRUE(LogInAndList()) << Dump();
    EXPECT_THAT(ftp.ListingFiles(), ElementsAre("notes.txt", "oddname.txt"));
    EXPECT_THAT(ftp.ListingDirectories(), ElementsAre("my dir"));
}

// A line with no end in sight must not grow without bound. What goes beyond the cap is dropped,
// yet the line end after it still counts, so the next entry is read whole.
TEST_F(Transfers, EndlessListingLineIsCutAndTheListingGoesOn) {
    // The cap is 1048576 bytes and the line sent is half as long again, 1572864. The first line
    // kept must come out at exactly the cap, with 524288 bytes dropped.
    const std::size_t cap = 1024 * 1024;
    ListingStart()
        .ConnectData()
        .SendData(std::string(cap + cap / 2, 'x') + "\r\n" + kFileLine)
        .CloseData()
        .Reply("226 Done\r\n")
        .WaitForClientClose();
    ASSERT_TRUE(LogInAndList(10000)) << Dump();
    ASSERT_EQ(ftp.ListingLines().size(), 2u);
    EXPECT_EQ(ftp.ListingLines()[0].size(), cap);
    EXPECT_THAT(ftp.ListingFiles(), ElementsAre("notes.txt"));
}

// Each listing is parsed as a pass of its own: a VMS name line still waiting for its details when one
// listing ends is not glued onto the first entry of the next.
TEST_F(Transfers, VmsNameLeftWaitingAtTheEndOfAListingStaysThere) {
    // Queues one complete listing, from PWD to the 226. The return type is spelled out because a
    // deduced one would drop the reference, and the calls chained onto the result would then not
    // reach the shared server.
    const auto listing = [&](const std::string& lines) -> test::FakeFtpServer& {
        return server.Expect("PWD")
            .Reply("257 \"[USER]\" is current\r\n")
            .Expect("TYPE A")
            .Reply("200 Type set\r\n")
            .AcceptPort()
            .Expect("LIST")
            .Reply("150 Here it comes\r\n")
            .ConnectData()
            .SendData(lines)
            .CloseData()
            .Reply("226 Done\r\n");
    };
    // The login is scripted by hand instead of through AcceptLogin, because the reply to SYST is
    // what makes the client take the server for VMS.
    server.Greet()
        .Expect("USER ")
        .Reply("331 Password\r\n")
        .Expect("PASS ")
        .Reply("230 In\r\n")
        .Expect("SYST")
        .Reply("215 VMS MultiNet V3.5\r\n")
        .RefuseFeat();
    // The second line holds a name and version but no details, as VMS wraps long names onto a line
    // of their own. The listing ends there, so the name is left waiting.
    listing("A.TXT;1 2 5-JAN-1998 12:00:00 [G,O] (RWED,RWED,RE,)\r\nAVERYLONGFILENAMEINDEED.TXT;12\r\n");
    listing("B.TXT;1 3 5-JAN-1998 12:00:00 [G,O] (RWED,RWED,RE,)\r\n").WaitForClientClose();
    ASSERT_TRUE(LogInAndList()) << Dump();
    ASSERT_EQ(ftp.ServerType(), TFTPServerType::ftpstVmsMultinet);
    // A name whose details never came is not reported as a file, so A.TXT stands alone.
    EXPECT_THAT(ftp.ListingFiles(), ElementsAre("A.TXT"));
    ftp.ListDirectory();
    // The last argument asks for the second such line. The first listing has already left one, and
    // waiting for just any would return at once.
    ASSERT_TRUE(log.WaitFor("done OnListingDone success=1", 5000, 2)) << Dump();
    EXPECT_THAT(ftp.ListingFiles(), ElementsAre("B.TXT"));
    EXPECT_THAT(server.Failures(), IsEmpty());
}

// A Windows server names itself in its reply to SYST and lists in the DOS style, or in the UNIX style
// when it is set to.
TEST_F(Transfers, WindowsServerListsInTheDosStyle) {
    // Both styles are mixed in one listing. The client must therefore go by the form of the line
    // at hand and not settle on a style from the reply to SYST.
    server.Greet()
        .Expect("USER ")
        .Reply("331 Password\r\n")
        .Expect("PASS ")
        .Reply("230 In\r\n")
        .Expect("SYST")
        .Reply("215 Windows_NT\r\n")
        .RefuseFeat()
        .Expect("PWD")
        .Reply("257 \"/\" is current\r\n")
        .Expect("TYPE A")
        .Reply("200 Type set\r\n")
        .AcceptPort()
        .Expect("LIST")
        .Reply("150 Here it comes\r\n")
        .ConnectData()
        .SendData("12-20-26  11:21PM       <DIR>          new folder\r\n"
                  "12-20-26  11:21PM              1234 file one.txt\r\n"
                  "-rw-r--r-- 1 owner group 10 Jan 5 12:00 unix style.txt\r\n")
        .CloseData()
        .Reply("226 Done\r\n")
        .WaitForClientClose();
    ASSERT_TRUE(LogInAndList()) << Dump();
    EXPECT_EQ(ftp.ServerType(), TFTPServerType::ftpstWindowsNT);
    EXPECT_THAT(ftp.ListingDirectories(), ElementsAre("new folder"));
    EXPECT_THAT(ftp.ListingFiles(), ElementsAre("file one.txt", "unix style.txt"));
}

// Only the server may deliver data: a connection from another address is closed unread.
TEST_F(Transfers, DataConnectionFromAForeignPeerIsRefused) {
    // The foreign connection comes first and carries a well-formed entry. The client has to close
    // it and still be listening when the server's own connection arrives, or the listing would
    // never complete.
    ListingStart()
        .ConnectDataFrom("127.0.0.2")
        .SendData("-rw-r--r-- 1 o g 5 Jan 1 2020 planted.exe\r\n")
        .Pause(100)
        .CloseData()
        .ConnectData()
        .SendData(kFileLine)
        .CloseData()
        .Reply("226 Done\r\n")
        .WaitForClientClose();
    ASSERT_TRUE(LogInAndList()) << Dump();
    EXPECT_THAT(ftp.ListingFiles(), ElementsAre("notes.txt"));
    // One raw line means that nothing of the refused connection got in, not even as text the
    // parser passed over.
    EXPECT_EQ(ftp.ListingLines().size(), 1u);
}

// A second connection, once the server's is in, must not replace it.
TEST_F(Transfers, ConnectionAfterTheServersIsClosedAndTheListingCompletes) {
    // The pause holds the listing open for 300 ms with its connection made and no data sent. The
    // second connection below is made in that gap.
    ListingStart()
        .ConnectData()
        .Pause(300)
        .SendData(kFileLine)
        .CloseData()
        .Reply("226 Done\r\n")
        .WaitForClientClose();
    // The steps of LogInAndList are taken apart here, because the test has to act between the
    // start of the listing and its end.
    LogIn();
    ftp.ListDirectory();
    std::string port;
    ASSERT_TRUE(PumpUntil(
        [&] {
            // The client picks its port anew, so it is read from the PORT command the server
            // received. The search runs inside the wait because the client sends that command only
            // while the event loop turns.
            for (const std::string& command : server.Commands())
                if (command.rfind("PORT ", 0) == 0)
                    port = command.substr(5);
            return !port.empty();
        },
        3000));
    // The server's connection is queued first, so the client takes it first.
    ASSERT_TRUE(PumpUntil([&] { return server.DataConnectionsMade() == 1; }, 3000)) << Dump();
    int h1, h2, h3, h4, p1, p2;
    // PORT carries four numbers for the address and two for the port, high byte first.
    // "127,0,0,1,4,1" for example means port 4 * 256 + 1 = 1025.
    ASSERT_EQ(std::sscanf(port.c_str(), "%d,%d,%d,%d,%d,%d", &h1, &h2, &h3, &h4, &p1, &p2), 6);
    const int intruder = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = inet_addr("127.0.0.2");
    ASSERT_EQ(::bind(intruder, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = inet_addr("127.0.0.1");
    to.sin_port = htons(static_cast<std::uint16_t>(p1 * 256 + p2));
    // The system completes the connection from the listening socket's queue. This blocking call
    // therefore returns without the client, which needs this thread's event loop, having accepted
    // anything.
    ASSERT_EQ(::connect(intruder, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    // The client may already have closed the connection when this is sent. MSG_NOSIGNAL then makes
    // the send fail instead of raising SIGPIPE, and its result does not matter to the test.
    const std::string planted = "-rw-r--r-- 1 o g 5 Jan 1 2020 planted.exe\r\n";
    ::send(intruder, planted.data(), planted.size(), MSG_NOSIGNAL);
    ASSERT_TRUE(log.WaitFor("done OnListingDone success=1")) << Dump();
    EXPECT_THAT(ftp.ListingFiles(), ElementsAre("notes.txt"));
    char byte = 0;
    // An orderly close gives 0 and a reset gives -1. Either is fine, since closing a socket with
    // unread data commonly resets it; a byte received would be wrong.
    EXPECT_LE(::recv(intruder, &byte, 1, 0), 0) << "the intruder's connection was closed";
    ::close(intruder);
}

// A preparing step of a listing that the server refuses ends the session.
struct RefusedStepCase {
    // Doubles as the suffix of the test's name, so it may hold only letters, digits and
    // underscores.
    std::string step;
    // True when PORT is refused and LIST is never reached; false when PORT passes and LIST is
    // refused.
    bool refusePort;
};

class RefusedListingStep : public Transfers, public ::testing::WithParamInterface<RefusedStepCase> {};

// A refused download reports its failure and keeps the session. A listing refused while it is
// being prepared ends with error 13 and the end of the session instead, and must not leave the
// client busy.
TEST_P(RefusedListingStep, IsFatal) {
    server.AcceptLogin()
        .Expect("PWD")
        .Reply("257 \"/\"\r\n")
        .Expect("TYPE A")
        .Reply("200 ok\r\n")
        .Expect("PORT ");
    // The script waits for the bare PORT command, not through AcceptPort, because the answer to it
    // differs between the two cases.
    if (GetParam().refusePort)
        server.Reply("500 Illegal PORT\r\n");
    else
        server.Reply("200 ok\r\n").Expect("LIST").Reply("550 No listing\r\n");
    server.WaitForClientClose();
    LogIn();
    ftp.ListDirectory();
    ASSERT_TRUE(log.WaitFor("quit")) << Dump();
    EXPECT_THAT(log.Transcript(), Contains("error 13 Error"));
    EXPECT_FALSE(ftp.FtpConnected());
    EXPECT_FALSE(ftp.Busy());
}

INSTANTIATE_TEST_SUITE_P(Steps, RefusedListingStep,
                         ::testing::Values(RefusedStepCase{"PORT", true}, RefusedStepCase{"LIST", false}),
                         [](const auto& row) { return row.param.step; });

// The download counterpart of the first listing test. The size comes first in the transcript
// because it is taken from the preliminary reply, "(4097 bytes)".
TEST_F(Transfers, DownloadIsByteExactAndReportsItsSize) {
    // 4097 is two blocks of 2048 and one byte over, and it is also the size DownloadStart
    // announces by default. The two must agree, or the download would be counted as failed.
    const std::string content = PatternBytes(4097, 1);
    DownloadStart()
        .ConnectData()
        .SendDataInPieces(content, {1, 2048, 4096}, 5)
        .CloseData()
        .Reply("226 Done\r\n")
        .WaitForClientClose();
    LogIn();
    Download("a.bin");
    ASSERT_TRUE(log.WaitFor("done OnFileReceived success=1")) << Dump();
    EXPECT_THAT(TranscriptFrom(AfterLogin()),
                ElementsAre("info ftpiTransferSize 4097", "info ftpiTransferDone Transfer done", "ready",
                            "done OnFileReceived success=1"));
    EXPECT_TRUE(SameBytes(ReadWholeFile(Local("a.bin")), content));
    EXPECT_EQ(ftp.BytesTransferred(), 4097);
    // How the bytes are split over receives is up to the network, so the number of reports is not
    // fixed and just has to be above zero.
    EXPECT_GT(log.ProgressReports(), 0);
}

// The type follows the transfer mode and not the kind of operation. The script is written out
// because DownloadStart expects TYPE I.
TEST_F(Transfers, AsciiModeAsksForTypeAForFilesToo) {
    server.AcceptLogin()
        .Expect("TYPE A")
        .Reply("200 Type set\r\n")
        .AcceptPort()
        .Expect("RETR remote.bin")
        .Reply("150 ok\r\n")
        .ConnectData()
        .SendData("text\r\n")
        .CloseData()
        .Reply("226 Done\r\n")
        .WaitForClientClose();
    ftp.SetTransferMode(TTransferType::AsciiTransfer);
    LogIn();
    Download("a.txt");
    ASSERT_TRUE(log.WaitFor("done OnFileReceived success=1")) << Dump();
    EXPECT_THAT(server.Failures(), IsEmpty());
}

// "-12" is no valid size and is reported as 0, meaning unknown. The one byte that arrives is then
// not held against it, so the download succeeds.
TEST_F(Transfers, SizeThatIsNoNumberIsReportedAsUnknown) {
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
    // One value below the announced size, none at all, and one byte above it.
    std::size_t sent; // of the 16384 bytes announced
};

class DownloadOfOtherThanTheAnnouncedSize : public Transfers,
                                            public ::testing::WithParamInterface<AnnouncedSizeCase> {};

TEST_P(DownloadOfOtherThanTheAnnouncedSize, FailsAndKeepsWhatArrived) {
    // The pattern is one byte longer than the announced 16384, so that the long case has a real
    // byte to send beyond it. The shorter cases take a prefix of the same bytes.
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
    // The text names both counts, for the short case "received 8192 bytes where the server
    // announced 16384". It must appear once, although the mismatch is followed by a failed
    // completion as well.
    EXPECT_EQ(log.Count("error 28 received " + std::to_string(GetParam().sent) +
                        " bytes where the server announced 16384"),
              1)
        << Dump();
    // In the long case the surplus byte is kept too: the file holds what arrived and is not cut to
    // the announced size.
    EXPECT_TRUE(SameBytes(ReadWholeFile(Local("a.bin")), content));
    EXPECT_EQ(ftp.BytesTransferred(), static_cast<std::int64_t>(GetParam().sent));
    EXPECT_TRUE(ftp.FtpConnected());
}

INSTANTIATE_TEST_SUITE_P(Counts, DownloadOfOtherThanTheAnnouncedSize,
                         ::testing::Values(AnnouncedSizeCase{"Short", 8192}, AnnouncedSizeCase{"Nothing", 0},
                                           AnnouncedSizeCase{"Long", 16385}),
                         [](const auto& row) { return row.param.id; });

// In ASCII mode line ends may change on the way, so the count cannot be held against the size.
TEST_F(Transfers, AsciiDownloadIsNotHeldToTheAnnouncedSize) {
    // The reply announces 10 bytes, and five lines of three bytes make 15. In binary mode this
    // would be error 28.
    server.AcceptLogin()
        .Expect("TYPE A")
        .Reply("200 Type set\r\n")
        .AcceptPort()
        .Expect("RETR remote.bin")
        .Reply("150 Opening ASCII mode data connection for remote.bin (10 bytes).\r\n")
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
TEST_F(Transfers, DataClosedEarlyThen426EndsTheDownloadAsFailed) {
    // The seven bytes and the closed data connection look like a complete transfer. The reply
    // alone tells that it was not, so the outcome has to wait for it.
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
    EXPECT_FALSE(ftp.Busy());
    EXPECT_TRUE(ftp.FtpConnected());
}

// The local file may be touched only once the server has agreed to send. The first request shows
// that an existing file keeps its content, the second that a refused request leaves no new file
// behind.
TEST_F(Transfers, RefusedDownloadLeavesAnExistingLocalFileWhole) {
    server.AcceptLogin()
        .Expect("TYPE I")
        .Reply("200 ok\r\n")
        .AcceptPort()
        .Expect("RETR remote.bin")
        .Reply("550 No such file\r\n")
        .Expect("TYPE I")
        .Reply("200 ok\r\n")
        .AcceptPort()
        .Expect("RETR remote.bin")
        .Reply("550 No such file\r\n");
    ASSERT_TRUE(WriteWholeFile(Local("precious"), "the user's own data"));
    LogIn();
    Download("precious");
    ASSERT_TRUE(log.WaitFor("done OnFileReceived success=0")) << Dump();
    EXPECT_EQ(ReadWholeFile(Local("precious")), "the user's own data");
    Download("created-by-request");
    // Both requests fail with the same line, so this one waits for the second.
    ASSERT_TRUE(log.WaitFor("done OnFileReceived success=0", 5000, 2)) << Dump();
    EXPECT_FALSE(Exists(Local("created-by-request")));
    EXPECT_EQ(log.Count("info ftpiCommandFailed"), 2);
}

// Some servers connect at PORT and may close the data connection before they
// answer RETR: the local file waits for that answer.
struct EarlyDataCase {
    std::string id;
    // May hold more than one reply. The accepted case sends its 125 and its 226 in one go, after
    // the data connection has already closed.
    std::string answer;
    std::string completion;
    // Compared with the whole file. After an accepted answer the old content must have given way
    // to what arrived; after a refusal it must still be there.
    std::string fileAfter;
};

class DataEndingBeforeTheAnswerToRetr : public Transfers,
                                        public ::testing::WithParamInterface<EarlyDataCase> {};

TEST_P(DataEndingBeforeTheAnswerToRetr, WaitsForIt) {
    // The data connection is made before RETR is read and closed before it is answered. The pause
    // lets the client see that close first, which is the order under test.
    server.AcceptLogin()
        .Expect("TYPE I")
        .Reply("200 ok\r\n")
        .AcceptPort()
        .ConnectData()
        .Expect("RETR remote.bin")
        .CloseData()
        .Pause(100)
        .Reply(GetParam().answer)
        .WaitForClientClose();
    ASSERT_TRUE(WriteWholeFile(Local("kept"), "the user's own data"));
    LogIn();
    Download("kept");
    ASSERT_TRUE(log.WaitFor(GetParam().completion)) << Dump();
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
    std::string finalReply; // after "150", with no data connection ever made
    // The two endings differ. A refusal completes the download as failed, while a 226 without data
    // leaves the client waiting for a connection until its reply timeout ends the session.
    std::string end;
    // Tells whether the target is there before the download, and so whether it must be there
    // afterwards.
    bool fileExists;
};

class DownloadThatFailsAfterItsPreliminaryReply
    : public Transfers,
      public ::testing::WithParamInterface<FailureAfterPreliminaryCase> {};

TEST_P(DownloadThatFailsAfterItsPreliminaryReply, LeavesTheLocalFileAlone) {
    ftp.SetTimeOutReply(1); // the data connection a 226 speaks of never comes
    // The announced 19 bytes are also the length of the text in the existing file. Comparing sizes
    // alone would therefore not show whether that file had been left alone.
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
    EXPECT_FALSE(log.Has("done OnFileReceived success=1"));
    // One comparison serves both cases: an existing file must still exist, and one that was
    // missing must be missing again.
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

// A final reply settles the download even though no data connection was ever made. It is an
// ordinary failure, and the session stays up.
TEST_F(Transfers, NoDataConnectionThen425EndsTheDownload) {
    DownloadStart().Pause(200).Reply("425 Can't open data connection\r\n").WaitForClientClose();
    LogIn();
    Download("a.bin");
    ASSERT_TRUE(log.WaitFor("done OnFileReceived success=0")) << Dump();
    EXPECT_TRUE(ftp.FtpConnected());
}

TEST_F(Transfers, NoDataConnectionAndNoReplyTimesOut) {
    // The server stays silent for 5 seconds against a reply timeout of 1 second, so the client's
    // own timeout comes first. It ends the session, unlike the 425 in the test before.
    DownloadStart().Pause(5000);
    ftp.SetTimeOutReply(1);
    LogIn();
    Download("a.bin");
    ASSERT_TRUE(log.WaitFor("quit", 5000)) << Dump();
    EXPECT_TRUE(log.Has("error 8 Error"));
    EXPECT_FALSE(ftp.Busy());
}

TEST_F(Transfers, ControlConnectionLostDuringADownload) {
    // The control connection goes while the download is still open, so no final reply can come.
    // The operation must still complete, as failed, before the session reports its end.
    DownloadStart().ConnectData().SendData("some").CloseControl();
    LogIn();
    Download("a.bin");
    ASSERT_TRUE(log.WaitFor("quit")) << Dump();
    // The server's end closes the data connection too, and that close may come first.
    std::vector<std::string> story = TranscriptFrom(AfterLogin() + 1);
    // This entry may or may not be there, depending on which close is seen first, so it is taken
    // out before the order of the rest is compared. The start one entry after the login has
    // already skipped the announced size.
    std::erase(story, "info ftpiTransferDone Transfer done");
    EXPECT_THAT(story, ElementsAre("info ftpiDisconnected Disconnected", "ready",
                                   "done OnFileReceived success=0", "quit"));
    EXPECT_FALSE(ftp.Busy());
    EXPECT_FALSE(ftp.FtpConnected());
}

// The one entry that arrived does not make the listing a success, because its final reply never
// came.
TEST_F(Transfers, ControlConnectionLostDuringAListing) {
    ListingStart().ConnectData().SendData(kFileLine).CloseControl();
    LogIn();
    ftp.ListDirectory();
    ASSERT_TRUE(log.WaitFor("quit")) << Dump();
    EXPECT_TRUE(log.Has("done OnListingDone success=0")) << Dump();
    EXPECT_FALSE(ftp.Busy());
    EXPECT_FALSE(ftp.ReceivingListing()) << "nothing of the transfer outlives the session";
}

TEST_F(Transfers, ControlConnectionLostDuringAnUpload) {
    // 3 MiB, and the server never reads any of it, so there is still data left to send when the
    // control connection goes.
    ASSERT_TRUE(WriteWholeFile(Local("up.bin"), PatternBytes(3 << 20, 1)));
    UploadStart().ConnectData().CloseControl();
    LogIn();
    Upload("up.bin");
    ASSERT_TRUE(log.WaitFor("quit")) << Dump();
    // Whichever the engine sees first ends the upload as failed: the closed control connection
    // (OnFileStored without success), or the data connection the server dropped with it (an error,
    // which ends the operation with the session).
    EXPECT_TRUE(log.Has("done OnFileStored success=0") || log.Has("error 28 Error")) << Dump();
    EXPECT_FALSE(log.Has("done OnFileStored success=1")) << Dump();
    EXPECT_FALSE(ftp.Busy());
}

// "257-" opens a reply that ends only with a line starting "257 ". The connection closes before
// that line, and in the middle of another, so a client waiting for the rest has to be freed by the
// close.
TEST_F(Transfers, ControlConnectionLostInTheMiddleOfAMultiLineReply) {
    server.AcceptLogin().Expect("MKD x").Reply("257-Creating\r\n257-still").CloseControl();
    LogIn();
    ftp.MakeDirectory("x");
    ASSERT_TRUE(log.WaitFor("quit")) << Dump();
    EXPECT_FALSE(ftp.Busy());
}

// A local file that cannot be made ends the download at once; the session goes on.
struct UnwritablePathCase {
    std::string id;
    std::string inside; // below the scratch directory; empty: the directory itself
    // The system's own message for the error, which the client passes on through
    // LocalErrorReason().
    std::string reason;
};

class DownloadIntoAPathThatCannotBeWritten : public Transfers,
                                             public ::testing::WithParamInterface<UnwritablePathCase> {};

TEST_P(DownloadIntoAPathThatCannotBeWritten, EndsWithLocalOpen) {
    // Joining an empty name would leave a trailing slash, and the path is compared letter by
    // letter in the error entry, so the directory is used as it is.
    const std::string path = GetParam().inside.empty() ? dir_.Path() : dir_.Path() + "/" + GetParam().inside;
    // After the login the script expects no further command, as the client finds the local error
    // before it asks the server for anything.
    server.AcceptLogin().WaitForClientClose();
    LogIn();
    ftp.SetLocalFile(path);
    ftp.SetRemoteFile("remote.bin");
    const std::size_t before = log.Transcript().size();
    ftp.RetrieveFile(false);
    // Waits for three new entries, the error, the ready notification and the completion. Waiting
    // by number lets the comparison below show what came instead if the order is wrong.
    ASSERT_TRUE(PumpUntil([&] { return log.Transcript().size() >= before + 3; }, 2000)) << Dump();
    EXPECT_THAT(TranscriptFrom(before),
                ElementsAre("error 21 " + path, "ready", "done OnFileReceived success=0"));
    EXPECT_EQ(ftp.LocalErrorReason(), GetParam().reason);
    EXPECT_TRUE(ftp.FtpConnected());
}

INSTANTIATE_TEST_SUITE_P(Paths, DownloadIntoAPathThatCannotBeWritten,
                         ::testing::Values(UnwritablePathCase{"Directory", "", "Is a directory"},
                                           UnwritablePathCase{"MissingFolder", "no/such/file",
                                                              "No such file or directory"}),
                         [](const auto& row) { return row.param.id; });

// Opening /dev/full works, but writing to it fails for want of space. The failure thus comes in
// the middle of the data and not at the start as in the test before.
TEST_F(Transfers, DownloadIntoAFullDeviceRunsOutWithoutWriting) {
    DownloadStart()
        .ConnectData()
        .SendData(PatternBytes(1 << 20, 1))
        .CloseData()
        .Reply("226 Done\r\n")
        .WaitForClientClose();
    LogIn();
    ftp.SetLocalFile("/dev/full");
    ftp.SetRemoteFile("remote.bin");
    ftp.RetrieveFile(false);
    ASSERT_TRUE(log.WaitFor("done OnFileReceived success=0")) << Dump();
    EXPECT_EQ(log.Count("error 22 /dev/full"), 1);
    EXPECT_EQ(ftp.LocalErrorReason(), "No space left on device");
    // The count is of bytes received, not written. The client takes in the full 1048576 after the
    // write has failed, which lets the server finish and leaves the session in step, and it
    // reports the error just once.
    EXPECT_EQ(ftp.BytesTransferred(), 1 << 20);
}

// Both requests run in one session, which shows that the first failure did not end it. A missing
// remote name gives error 24 and a missing local one error 21.
TEST_F(Transfers, MissingNamesEndTheRequestAtOnce) {
    server.AcceptLogin().WaitForClientClose();
    LogIn();
    ftp.SetLocalFile(Local("a"));
    ftp.SetRemoteFile("");
    ftp.RetrieveFile(false);
    ASSERT_TRUE(log.WaitFor("done OnFileReceived success=0")) << Dump();
    EXPECT_TRUE(log.Has("error 24 "));
    ftp.SetRemoteFile("r");
    ftp.SetLocalFile("");
    ftp.StoreFile(false);
    ASSERT_TRUE(log.WaitFor("done OnFileStored success=0")) << Dump();
    EXPECT_TRUE(log.Has("error 21 "));
    EXPECT_EQ(ftp.LocalErrorReason(), "no local file name given");
}

// The parameter is the length of the local file in bytes.
class UploadSize : public Transfers, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(UploadSize, ArrivesByteExact) {
    const std::size_t size = GetParam();
    const std::string content = PatternBytes(static_cast<std::int64_t>(size), 1);
    ASSERT_TRUE(WriteWholeFile(Local("up.bin"), content));
    server.AcceptLogin()
        .Expect("TYPE I")
        .Reply("200 ok\r\n")
        .AcceptPort()
        .Expect("STOR remote.bin")
        .Reply("150 ok\r\n")
        .ConnectData()
        .ReceiveDataUntilClose()
        .Reply("226 Stored\r\n");
    LogIn();
    Upload("up.bin");
    ASSERT_TRUE(log.WaitFor("done OnFileStored success=1")) << Dump();
    EXPECT_TRUE(SameBytes(server.DataReceived(), content));
    EXPECT_EQ(ftp.BytesTransferred(), static_cast<std::int64_t>(size));
    EXPECT_TRUE(log.Has("info ftpiTransferSize " + std::to_string(size)));
    // One report per started block of 2048 bytes, rounded up: 0 bytes give none, 4096 give 6143 /
    // 2048 = 2, and 4097 give 6144 / 2048 = 3.
    EXPECT_EQ(log.ProgressReports(), static_cast<int>((size + 2047) / 2048));
}

// An empty file, a whole number of blocks, and one byte more: the edges of the division into
// blocks.
INSTANTIATE_TEST_SUITE_P(Sizes, UploadSize, ::testing::Values(0, 4096, 4097),
                         [](const auto& row) { return std::to_string(row.param) + "_bytes"; });

// Runs an action at the first progress report, from inside the transfer, as a
// user's click would arrive while the engine pumps the event loop.
class AtFirstProgress {
public:
    // Takes the place of the handler found in OnFtpInfo and keeps that one to call afterwards, so
    // whoever listened before still hears of the events.
    AtFirstProgress(TLumoFtp& ftp, std::function<void()> action) : action_(std::move(action)) {
        chained_ = ftp.OnFtpInfo;
        ftp.OnFtpInfo = TLumoFtp::TFtpInfoEvent::Member<&AtFirstProgress::Info>(this);
    }
    void Info(TLumoFtp* sender, FtpInfo info, const std::string& text) {
        if (info == FtpInfo::ftpiProgress && action_) {
            // The action is moved out and the member cleared before it runs. The action may cause
            // further progress reports from within, and they must not start it again; a moved-from
            // function need not be empty by itself, hence the assignment.
            auto action = std::move(action_);
            action_ = nullptr;
            action();
        }
        // Passed on after the action and whatever the kind of event, so the earlier handler sees
        // the first progress report once the action has taken effect.
        chained_(sender, info, text);
    }

private:
    std::function<void()> action_;
    TLumoFtp::TFtpInfoEvent chained_;
};

// BytesTransferred and TransferTime as they stood at each progress report.
class ProgressFigures {
public:
    // Hooks into OnFtpInfo the same way as AtFirstProgress, with the earlier handler chained
    // behind it.
    explicit ProgressFigures(TLumoFtp& ftp) : ftp_(ftp) {
        chained_ = ftp.OnFtpInfo;
        ftp.OnFtpInfo = TLumoFtp::TFtpInfoEvent::Member<&ProgressFigures::Info>(this);
    }
    void Info(TLumoFtp* sender, FtpInfo info, const std::string& text) {
        if (info == FtpInfo::ftpiProgress) {
            // Both values are read inside the event, since by the end of the transfer only the
            // last ones are left. The two vectors grow together, so equal positions belong to the
            // same report.
            bytes.push_back(ftp_.BytesTransferred());
            times.push_back(ftp_.TransferTime());
        }
        chained_(sender, info, text);
    }

    std::vector<std::int64_t> bytes;
    std::vector<std::int64_t> times;

private:
    TLumoFtp& ftp_;
    TLumoFtp::TFtpInfoEvent chained_;
};

// The most that one send or receive moves. It is made signed here because it is compared with
// signed byte counts.
constexpr std::int64_t kCall = static_cast<std::int64_t>(TLumoFtp::kDataCall);

// However large the sends, an upload reports once per 2048 bytes of the file, each time with the count
// that a loop of one 2048-byte block per send shows; the last report holds the rest.
TEST_F(Transfers, UploadProgressCountsAreThoseOfTheBlockLoop) {
    // Needs more than two full calls and leaves a rest, so the reports have to be right across the
    // border between one send and the next.
    const std::int64_t size = 2 * kCall + 1000;
    const std::string content = PatternBytes(size, 3);
    ASSERT_TRUE(WriteWholeFile(Local("up.bin"), content));
    UploadStart().ConnectData().ReceiveDataUntilClose().Reply("226 Stored\r\n");
    ProgressFigures figures(ftp);
    LogIn();
    Upload("up.bin");
    ASSERT_TRUE(log.WaitFor("done OnFileStored success=1")) << Dump();
    EXPECT_TRUE(SameBytes(server.DataReceived(), content));
    std::vector<std::int64_t> expected;
    // The loop stops short of the size, which is then added once. A size of 5000 gives 2048, 4096,
    // 5000, and an exact 4096 would give 2048, 4096 without a repeat.
    for (std::int64_t at = 2048; at < size; at += 2048)
        expected.push_back(at);
    expected.push_back(size);
    EXPECT_EQ(figures.bytes, expected);
    // Times may repeat, as several reports can fall into the same instant, but they must never run
    // backwards.
    EXPECT_TRUE(std::is_sorted(figures.times.begin(), figures.times.end()));
    EXPECT_EQ(ftp.BytesTransferred(), size);
}

// A download reports once per receive, and no receive takes more than one call's worth.
TEST_F(Transfers, DownloadReportsEachReceiveOfAtMostOneCall) {
    const std::int64_t size = 2 * kCall + 1000;
    const std::string content = PatternBytes(size, 4);
    // The announced size has to be the real one, because a binary download with any other count
    // fails.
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
        // Every report must show new bytes, and no more of them than one call can bring. With more
        // than two calls' worth to fetch, that takes at least three receives.
        EXPECT_GT(count, before);
        EXPECT_LE(count - before, kCall);
        before = count;
    }
    EXPECT_TRUE(std::is_sorted(figures.times.begin(), figures.times.end()));
}

// A local file that shrinks while it is sent ends the upload, not the session.
TEST_F(Transfers, UploadOfAFileThatShrinksEndsWithLocalReadError) {
    // 1 MiB leaves most of the file unsent at the first progress report, when it is cut down to
    // 4096 bytes.
    ASSERT_TRUE(WriteWholeFile(Local("up.bin"), PatternBytes(1 << 20, 1)));
    UploadStart()
        .ConnectData()
        .ReceiveDataUntilClose()
        .Reply("226 Stored\r\n")
        .Expect("NOOP")
        .Reply("200 ok\r\n");
    const std::string path = Local("up.bin");
    // The file is cut from inside the transfer, so the moment does not depend on timing. An
    // assertion that fails here leaves only the lambda, and the upload would go on.
    AtFirstProgress shrink(ftp, [&] { ASSERT_EQ(::truncate(path.c_str(), 4096), 0); });
    LogIn();
    Upload("up.bin");
    ASSERT_TRUE(log.WaitFor("done OnFileStored success=0")) << Dump();
    // The error is reported once and outweighs the server's 226: the remote copy is complete only
    // from the server's point of view, so the upload ends as failed.
    EXPECT_EQ(log.Count("error 23 " + Local("up.bin")), 1);
    EXPECT_EQ(ftp.LocalErrorReason(), "it became shorter while it was sent");
    EXPECT_TRUE(ftp.FtpConnected());
    EXPECT_LT(server.DataReceived().size(), std::size_t{1} << 20);
}

// Writes bytes into a named pipe from a thread of its own, as another program would. A reader that goes
// early makes the writes fail (not the test process), and the writer never outlives the test.
class PipeWriter {
public:
    // The path is stored before the thread starts, since the thread reads it. The bytes are moved
    // into the lambda and belong to the thread from then on.
    PipeWriter(std::string path, std::string bytes) : path_(std::move(path)) {
        thread_ = std::thread([this, bytes = std::move(bytes)] {
            sigset_t pipeSignal;
            sigemptyset(&pipeSignal);
            sigaddset(&pipeSignal, SIGPIPE);
            // Writing to a pipe without a reader raises SIGPIPE in the writing thread, which would
            // end the whole process. With the signal blocked in this thread, the write returns an
            // error and the loop stops.
            pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
            // Opening a pipe for writing blocks until somebody opens it for reading. This is why
            // the writer needs a thread: the reader is the client, which runs on the test's own.
            const int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
            for (std::size_t at = 0; fd >= 0 && at < bytes.size();) {
                // A write may take fewer bytes than it is given, so the loop goes on from the
                // position reached.
                const ssize_t written = ::write(fd, bytes.data() + at, bytes.size() - at);
                if (written <= 0)
                    break;
                at += static_cast<std::size_t>(written);
            }
            if (fd >= 0)
                ::close(fd);
        });
    }
    ~PipeWriter() {
        // A writer still waiting for its reader is let go.
        const int reader = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        // With O_NONBLOCK the reading end opens at once, even without a writer. That frees a
        // thread stuck in its own open, and once this end is closed again the thread's writes fail
        // instead of waiting.
        if (reader >= 0)
            ::close(reader);
        // Destroying a thread that has not been joined ends the program, so the destructor waits
        // here, after the writer has been let go.
        thread_.join();
    }

private:
    std::string path_;
    std::thread thread_;
};

// A pipe has no size to go by: the upload sends until the writer closes it.
TEST_F(Transfers, UploadFromAPipeSendsUntilItEnds) {
    const std::string path = Local("fifo");
    // The pipe has to exist before the writer starts, because the writer opens it without creating
    // it.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    const std::string content = PatternBytes(100000, 1);
    PipeWriter writer(path, content);
    UploadStart().ConnectData().ReceiveDataUntilClose().Reply("226 Stored\r\n").WaitForClientClose();
    LogIn();
    Upload("fifo");
    ASSERT_TRUE(log.WaitFor("done OnFileStored success=1")) << Dump();
    EXPECT_TRUE(SameBytes(server.DataReceived(), content));
    EXPECT_EQ(ftp.BytesTransferred(), 100000);
    // An empty regular file does announce a size of 0. A pipe must not, since its length is
    // unknown and not zero.
    EXPECT_FALSE(log.Has("info ftpiTransferSize 0")) << "a pipe has no size to announce";
}

// A file that grows while it is sent goes out whole, as far as it reaches at the end.
TEST_F(Transfers, UploadOfAFileThatGrowsSendsAllOfIt) {
    const std::string content = PatternBytes(300000, 1);
    // The file starts as the first 4096 bytes of the content it grows into. What was sent before
    // it grew is therefore still right, and the result can be compared as a whole.
    ASSERT_TRUE(WriteWholeFile(Local("up.bin"), content.substr(0, 4096)));
    UploadStart().ConnectData().ReceiveDataUntilClose().Reply("226 Stored\r\n").WaitForClientClose();
    const std::string path = Local("up.bin");
    // At the first report the file's original end has not been reported as sent yet. An upload
    // that went by the size seen at the start would stop at 4096 of the 300000 bytes.
    AtFirstProgress grow(ftp, [&] { ASSERT_TRUE(WriteWholeFile(path, content)); });
    LogIn();
    Upload("up.bin");
    ASSERT_TRUE(log.WaitFor("done OnFileStored success=1")) << Dump();
    EXPECT_TRUE(SameBytes(server.DataReceived(), content));
}

TEST_F(Transfers, ResumedDownloadFetchesTheLastBlocksAgain) {
    const std::string content = PatternBytes(20000, 1);
    ASSERT_TRUE(WriteWholeFile(Local("a.bin"), content.substr(0, 10000)));
    // The client goes back 5184 bytes from the end of the local copy: 10000 - 5184 = 4816. The
    // server then sends the remaining 15184 bytes, and the overlap is written over bytes already
    // there.
    const std::int64_t offset = 10000 - 5184;
    server.AcceptLogin()
        .Expect("TYPE I")
        .Reply("200 ok\r\n")
        .Expect("SIZE remote.bin")
        .Reply("213 20000\r\n")
        .AcceptPort()
        .Expect("REST " + std::to_string(offset))
        .Reply("350 Restarting\r\n")
        .Expect("RETR remote.bin")
        .Reply("150 ok\r\n")
        .ConnectData()
        .SendData(content.substr(static_cast<std::size_t>(offset)))
        .CloseData()
        .Reply("226 ok\r\n")
        .WaitForClientClose();
    LogIn();
    Download("a.bin", true);
    ASSERT_TRUE(log.WaitFor("done OnFileReceived success=1")) << Dump();
    EXPECT_TRUE(SameBytes(ReadWholeFile(Local("a.bin")), content));
    EXPECT_THAT(server.Failures(), IsEmpty());
}

// The local copy of 4 bytes is shorter than the 5184 the client goes back by, so the offset stops
// at zero and does not turn negative. REST is still sent, with 0.
TEST_F(Transfers, ResumedDownloadOfASmallFileStartsAtZero) {
    ASSERT_TRUE(WriteWholeFile(Local("a.bin"), "tiny"));
    server.AcceptLogin()
        .Expect("TYPE I")
        .Reply("200 ok\r\n")
        .Expect("SIZE remote.bin")
        .Reply("213 5\r\n")
        .AcceptPort()
        .Expect("REST 0")
        .Reply("350 ok\r\n")
        .Expect("RETR remote.bin")
        .Reply("150 ok\r\n")
        .ConnectData()
        .SendData("whole")
        .CloseData()
        .Reply("226 ok\r\n")
        .WaitForClientClose();
    LogIn();
    Download("a.bin", true);
    ASSERT_TRUE(log.WaitFor("done OnFileReceived success=1")) << Dump();
    EXPECT_EQ(ReadWholeFile(Local("a.bin")), "whole");
}

// The size of the remote file decides before anything moves: a local copy as long needs nothing more, a
// longer one is not the remote file's beginning and stays as it is.
struct HeldCopyCase {
    std::string id;
    // Length of the local copy before the request.
    std::size_t held;
    std::string sizeReply;
    // A copy of equal length completes as a success, a longer one as a failure, both without a
    // transfer.
    std::string end;
    std::string note; // empty: none
};

class ResumedDownloadOfAWholeCopy : public Transfers, public ::testing::WithParamInterface<HeldCopyCase> {};

TEST_P(ResumedDownloadOfAWholeCopy, MovesNothing) {
    // The pattern is one byte longer than the remote file, enough for the case that exceeds it by
    // the least possible amount.
    const std::string content = PatternBytes(20001, 1).substr(0, GetParam().held);
    // After SIZE the script expects the test's own NOOP. A PORT, REST or RETR from the client
    // would come in its place and show up among the server's failures.
    server.AcceptLogin()
        .Expect("TYPE I")
        .Reply("200 ok\r\n")
        .Expect("SIZE remote.bin")
        .Reply(GetParam().sizeReply)
        .Expect("NOOP")
        .Reply("200 ok\r\n")
        .WaitForClientClose();
    ASSERT_TRUE(WriteWholeFile(Local("held.bin"), content));
    LogIn();
    Download("held.bin", true);
    ASSERT_TRUE(log.WaitFor(GetParam().end)) << Dump();
    if (!GetParam().note.empty()) {
        EXPECT_TRUE(log.Has("info ftpiCommandFailed " + GetParam().note)) << Dump();
    }
    // Success with no bytes moved: the copy was already whole.
    EXPECT_EQ(ftp.BytesTransferred(), 0);
    EXPECT_FALSE(ftp.Busy());
    ftp.SendCommand("NOOP"); // nothing else went out before it
    ASSERT_TRUE(PumpUntil([&] { return server.Commands().size() >= 6; }, 3000)) << Dump();
    EXPECT_THAT(server.Failures(), IsEmpty());
    EXPECT_TRUE(SameBytes(ReadWholeFile(Local("held.bin")), content));
}

INSTANTIATE_TEST_SUITE_P(
    Copies, ResumedDownloadOfAWholeCopy,
    ::testing::Values(HeldCopyCase{"AsLong", 20000, "213 20000\r\n", "done OnFileReceived success=1", ""},
                      HeldCopyCase{"Longer", 20001, "213 20000\r\n", "done OnFileReceived success=0",
                                   "Not resumed: the local file (20001 bytes) is longer than the remote file "
                                   "(20000 bytes)"},
                      HeldCopyCase{
                          "EmptyRemote", 1, "213 0\r\n", "done OnFileReceived success=0",
                          "Not resumed: the local file (1 bytes) is longer than the remote file (0 bytes)"}),
    [](const auto& row) { return row.param.id; });

// A refused SIZE leaves the remote length unknown, which is no reason to give up. The resume goes
// ahead from the usual offset, 10000 - 5184 = 4816, without the check of the lengths.
TEST_F(Transfers, ResumedDownloadWithoutAnAnswerToSizeResumesAsAsked) {
    const std::string content = PatternBytes(20000, 1);
    ASSERT_TRUE(WriteWholeFile(Local("a.bin"), content.substr(0, 10000)));
    server.AcceptLogin()
        .Expect("TYPE I")
        .Reply("200 ok\r\n")
        .Expect("SIZE remote.bin")
        .Reply("502 SIZE not implemented\r\n")
        .AcceptPort()
        .Expect("REST 4816")
        .Reply("350 Restarting\r\n")
        .Expect("RETR remote.bin")
        .Reply("150 ok\r\n")
        .ConnectData()
        .SendData(content.substr(4816))
        .CloseData()
        .Reply("226 ok\r\n")
        .WaitForClientClose();
    LogIn();
    Download("a.bin", true);
    ASSERT_TRUE(log.WaitFor("done OnFileReceived success=1")) << Dump();
    EXPECT_TRUE(SameBytes(ReadWholeFile(Local("a.bin")), content));
}

// A resumed download that ends short of the remote file's size did not succeed.
TEST_F(Transfers, ResumedDownloadThatEndsShortOfTheRemoteSizeFails) {
    // The server sends 10000 bytes from offset 4816 on, so the local file ends at 4816 + 10000 =
    // 14816 where SIZE had said 20000.
    const std::string content = PatternBytes(20000, 1);
    ASSERT_TRUE(WriteWholeFile(Local("a.bin"), content.substr(0, 10000)));
    server.AcceptLogin()
        .Expect("TYPE I")
        .Reply("200 ok\r\n")
        .Expect("SIZE remote.bin")
        .Reply("213 20000\r\n")
        .AcceptPort()
        .Expect("REST 4816")
        .Reply("350 Restarting\r\n")
        .Expect("RETR remote.bin")
        .Reply("150 ok\r\n")
        .ConnectData()
        .SendData(content.substr(4816, 10000))
        .CloseData()
        .Reply("226 ok\r\n")
        .WaitForClientClose();
    LogIn();
    Download("a.bin", true);
    ASSERT_TRUE(log.WaitFor("done OnFileReceived success=0")) << Dump();
    EXPECT_TRUE(log.Has("error 28 the local file ends at 14816 bytes where the remote file has 20000"));
    // The bytes that arrived stay in the file, so a later attempt can resume from a longer copy.
    EXPECT_TRUE(SameBytes(ReadWholeFile(Local("a.bin")), content.substr(0, 14816)));
}

// With nothing to resume, a resumed download is a download from the start, into a file it makes.
TEST_F(Transfers, ResumedDownloadWithoutALocalFileStartsFromZero) {
    // Neither SIZE nor REST is in the script. With no local copy there is nothing to compare and
    // no offset to ask for.
    server.AcceptLogin()
        .Expect("TYPE I")
        .Reply("200 ok\r\n")
        .AcceptPort()
        .Expect("RETR remote.bin")
        .Reply("150 ok\r\n")
        .ConnectData()
        .SendData("whole")
        .CloseData()
        .Reply("226 ok\r\n")
        .WaitForClientClose();
    LogIn();
    Download("new.bin", true);
    ASSERT_TRUE(log.WaitFor("done OnFileReceived success=1")) << Dump();
    EXPECT_EQ(ReadWholeFile(Local("new.bin")), "whole");
    EXPECT_THAT(server.Failures(), IsEmpty());
}

// A resumed upload continues the remote copy where it ends, from the same offset in the local file.
struct ResumedUploadCase {
    std::string id;
    std::string sizeReply;
    // Where the upload starts in both files. A refused SIZE counts as a remote copy of length
    // zero.
    std::size_t offset;
};

class ResumedUpload : public Transfers, public ::testing::WithParamInterface<ResumedUploadCase> {};

// The offset goes to the server in REST and is also where reading of the local file begins. With
// 6000 of 10000 bytes there, the last 4000 are sent.
TEST_P(ResumedUpload, ContinuesWhereTheRemoteCopyEnds) {
    const std::string content = PatternBytes(10000, 1);
    ASSERT_TRUE(WriteWholeFile(Local("up.bin"), content));
    server.AcceptLogin()
        .Expect("TYPE I")
        .Reply("200 ok\r\n")
        .Expect("SIZE remote.bin")
        .Reply(GetParam().sizeReply)
        .AcceptPort()
        .Expect("REST " + std::to_string(GetParam().offset))
        .Reply("350 ok\r\n")
        .Expect("STOR remote.bin")
        .Reply("150 ok\r\n")
        .ConnectData()
        .ReceiveDataUntilClose()
        .Reply("226 ok\r\n")
        .WaitForClientClose();
    LogIn();
    Upload("up.bin", true);
    ASSERT_TRUE(log.WaitFor("done OnFileStored success=1")) << Dump();
    EXPECT_TRUE(SameBytes(server.DataReceived(), content.substr(GetParam().offset)));
    // Counts what this transfer moved, without the part that was already on the server.
    EXPECT_EQ(ftp.BytesTransferred(), static_cast<std::int64_t>(content.size() - GetParam().offset));
    EXPECT_THAT(server.Failures(), IsEmpty());
}

// For the whole copy the upload still runs, with nothing to send. This differs from a resumed
// download, which stops after SIZE when the lengths are equal.
INSTANTIATE_TEST_SUITE_P(RemoteCopies, ResumedUpload,
                         ::testing::Values(ResumedUploadCase{"Part", "213 6000\r\n", 6000},
                                           ResumedUploadCase{"None", "550 No file\r\n", 0},
                                           ResumedUploadCase{"Whole", "213 10000\r\n", 10000}),
                         [](const auto& row) { return row.param.id; });

// An abort during a transfer draws two replies, one for the transfer and one for ABOR. Both must
// be used up before the download ends, or the second would be taken for the answer to the next
// command.
TEST_F(Transfers, AbortedDownloadEndsAfterBothReplies) {
    DownloadStart()
        .ConnectData()
        .SendData(PatternBytes(8192, 1))
        .Expect("ABOR")
        .CloseData()
        .Reply("426 Transfer aborted\r\n")
        .Reply("226 Abort successful\r\n")
        .Expect("NOOP")
        .Reply("200 ok\r\n");
    LogIn();
    Download("a.bin");
    // The abort is held back until the bytes sent have arrived, so that it meets a running
    // transfer. The server sends nothing more until it has read ABOR.
    ASSERT_TRUE(PumpUntil([&] { return ftp.BytesTransferred() >= 8192; }, 3000)) << Dump();
    ftp.Abort();
    // An aborted download completes as a success here, and its 8192 bytes are not held against the
    // 4097 announced.
    ASSERT_TRUE(log.WaitFor("done OnFileReceived success=1")) << Dump();
    ftp.SendCommand("NOOP");
    ASSERT_TRUE(server.WaitDone(3000));
    EXPECT_THAT(server.Failures(), IsEmpty());
    // 0xF2 is the Telnet Data Mark, which FTP sends as urgent data ahead of ABOR to draw the
    // server's attention during a transfer.
    EXPECT_EQ(server.UrgentBytes(), "\xF2");
    // One notification for the login and one for the download. The two replies to the abort must
    // not give one each.
    EXPECT_EQ(log.Count("ready"), 2);
}

// A server that finds no transfer under way closes the data connection and answers ABOR alone, with 225.
TEST_F(Transfers, AbortAnsweredWithALone225Ends) {
    DownloadStart()
        .ConnectData()
        .SendData(PatternBytes(8192, 1))
        .Expect("ABOR")
        .CloseData()
        .Reply("225 ABOR command successful; data channel closed.\r\n")
        .Expect("NOOP")
        .Reply("200 ok\r\n");
    LogIn();
    Download("a.bin");
    ASSERT_TRUE(PumpUntil([&] { return ftp.BytesTransferred() >= 8192; }, 3000)) << Dump();
    ftp.Abort();
    ASSERT_TRUE(log.WaitFor("done OnFileReceived success=1")) << Dump();
    ftp.SendCommand("NOOP");
    ASSERT_TRUE(server.WaitDone(3000));
    EXPECT_THAT(server.Failures(), IsEmpty());
    // As with two replies, the aborted download gives a single ready notification, so the client
    // did not wait for a second reply to release it.
    EXPECT_EQ(log.Count("ready"), 2);
}

// A Stop that comes after the listing's 226 but before its data connection has closed still draws an answer
// to ABOR; the listing ends only with it, so it cannot be taken for the answer to the next command.
TEST_F(Transfers, AbortAfterTheListingsFinalReplyWaitsForTheAnswerToAbor) {
    // The server sends its 226 but keeps the data connection open until it has read ABOR. The
    // listing is thus half finished when the abort comes.
    ListingStart()
        .ConnectData()
        .SendData("-rw-r--r-- 1 ftp ftp 5 Jan 01 00:00 a.txt\r\n")
        .Reply("226 Transfer complete\r\n")
        .Expect("ABOR")
        .CloseData()
        .Pause(200) // the client sees the data connection close before the answer to ABOR
        .Reply("225 No transfer to ABOR\r\n")
        .Expect("MKD x")
        .Reply("550 Refused\r\n");
    LogIn();
    ftp.ListDirectory();
    const auto finalReplySeen = [&] {
        // Looks through the replies the client itself has received. That the server has sent its
        // 226 would not be enough, as the client might still abort before reading it.
        for (const std::string& text : log.InfoTexts(FtpInfo::ftpiReceived))
            if (text.find("226 ") != std::string::npos)
                return true;
        return false;
    };
    ASSERT_TRUE(PumpUntil(finalReplySeen, 3000)) << Dump();
    ftp.Abort();
    ASSERT_TRUE(log.WaitFor("done OnListingDone success=1")) << Dump();
    // Were the 225 still outstanding, it would arrive as the reply to MKD and, being a positive
    // reply, report a directory that was never created.
    ftp.MakeDirectory("x");
    // The 550 is MKD's own answer.
    EXPECT_TRUE(log.WaitFor("done OnDirectoryCreated success=0")) << Dump();
    ASSERT_TRUE(server.WaitDone(3000));
    EXPECT_THAT(server.Failures(), IsEmpty());
}

TEST_F(Transfers, AbortedUploadEndsWithSuccessFalse) {
    // 64 MiB cannot all have gone out by the first progress report, above all as the server reads
    // no data before it has seen ABOR.
    ASSERT_TRUE(WriteWholeFile(Local("up.bin"), PatternBytes(64 << 20, 1)));
    UploadStart()
        .ConnectData()
        .Expect("ABOR")
        .ReceiveDataUntilClose()
        .Reply("226 Closing\r\n")
        .Reply("225 ABOR ok\r\n")
        .WaitForClientClose();
    // The abort comes from inside a progress report, in the middle of the engine's sending, as a
    // click on Stop would.
    AtFirstProgress abort(ftp, [&] { ftp.Abort(); });
    LogIn();
    Upload("up.bin");
    // Unlike an aborted download, an aborted upload counts as failed, even though the server
    // answers with 226 and 225.
    ASSERT_TRUE(log.WaitFor("done OnFileStored success=0")) << Dump();
    EXPECT_LT(ftp.BytesTransferred(), 64 << 20);
    EXPECT_THAT(server.Failures(), IsEmpty());
}

// A Stop with nothing running sends nothing and leaves nothing behind for the next transfer.
TEST_F(Transfers, AbortWithNothingRunningIsIgnored) {
    // Were the early Stop remembered, the upload that follows would be cut short or would send
    // ABOR. Both the bytes received and the list of commands are checked for that.
    const std::string content = PatternBytes(4097, 1);
    ASSERT_TRUE(WriteWholeFile(Local("up.bin"), content));
    UploadStart().ConnectData().ReceiveDataUntilClose().Reply("226 Stored\r\n").WaitForClientClose();
    LogIn();
    ftp.Abort();
    Upload("up.bin");
    ASSERT_TRUE(log.WaitFor("done OnFileStored success=1")) << Dump();
    EXPECT_TRUE(SameBytes(server.DataReceived(), content));
    EXPECT_THAT(server.Commands(), Not(Contains("ABOR")));
}

// An operation a fatal failure ended does not complete later, in another session.
TEST_F(Transfers, OperationEndedByAFailureDoesNotCompleteInTheNextSession) {
    // The refused PORT ends the session while the download is still pending.
    server.AcceptLogin()
        .Expect("TYPE I")
        .Reply("200 ok\r\n")
        .Expect("PORT ")
        .Reply("500 No\r\n")
        .WaitForClientClose();
    LogIn();
    Download("a.bin");
    ASSERT_TRUE(log.WaitFor("quit")) << Dump();
    // A second server with a port of its own, used by the same client object. Whatever the first
    // session left behind in the client would come out here.
    test::FakeFtpServer next;
    next.Greet().Expect("USER ").Reply("530 Not you\r\n").Expect("QUIT").Reply("221 Bye\r\n").CloseControl();
    next.Start();
    ftp.SetFtpPort(next.Port());
    ftp.Login();
    // The login is refused, so the second session ends as well. Waiting for the second end gives a
    // late completion the whole of that session to appear.
    ASSERT_TRUE(log.WaitFor("quit", 5000, 2)) << Dump();
    // Neither outcome may be reported, not even failure: error and end of session have already
    // closed the operation.
    EXPECT_FALSE(log.Has("done OnFileReceived success=0")) << Dump();
    EXPECT_FALSE(log.Has("done OnFileReceived success=1")) << Dump();
}

// The control connection is read line by line, so a line break within a command would make the
// server see two commands. The client refuses the text as a whole and does not send its first
// line.
TEST_F(Transfers, RawCommandWithALineBreakIsNotSent) {
    server.AcceptLogin().Expect("NOOP").Reply("200 ok\r\n").WaitForClientClose();
    LogIn();
    ftp.SendCommand("NOOP\r\nPASS secret");
    // Checked without running the event loop first, so the refusal must be reported from within
    // SendCommand itself.
    EXPECT_TRUE(log.Has("info ftpiCommandFailed Command not sent: it holds a line break"));
    ftp.SendCommand("NOOP");
    ASSERT_TRUE(PumpUntil([&] { return log.Received().find("200 ok") != std::string::npos; }, 3000));
    EXPECT_THAT(server.Commands(), Not(Contains("PASS secret")));
    // The refused text must not appear in the log of sent commands either.
    for (const std::string& line : log.Sent())
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
}

// Three replies at the edge of the protocol: a single digit, a zero byte inside the text, and
// Telnet control bytes. The first digit is enough to count them as success.
TEST_F(Transfers, OddRepliesAreDispatchedAndNothingBreaks) {
    std::string withNul = "257 \"x\"";
    // Added as a character for the same reason as in the listing test: a zero within a literal
    // would cut the reply short.
    withNul += '\0';
    withNul += " created\r\n";
    server.AcceptLogin().Expect("MKD a").Reply("2\r\n").Expect("MKD b").Reply(withNul).Expect("MKD c").Reply(
        "257 \xFF\xF4\xFF\xF2 telnet bytes\r\n");
    LogIn();
    ftp.MakeDirectory("a");
    ASSERT_TRUE(log.WaitFor("done OnDirectoryCreated success=1")) << Dump();
    ftp.MakeDirectory("b");
    // The three completions read alike, so each wait asks for one more than the last. This ties
    // every reply to its own command.
    ASSERT_TRUE(log.WaitFor("done OnDirectoryCreated success=1", 5000, 2)) << Dump();
    ftp.MakeDirectory("c");
    ASSERT_TRUE(log.WaitFor("done OnDirectoryCreated success=1", 5000, 3)) << Dump();
}

// A million bytes without a line end. An overlong listing line is cut and the listing goes on, but
// a reply without an end leaves the client unable to tell where the next one starts, so the
// session ends with error 13.
TEST_F(Transfers, EndlessReplyIsFatal) {
    server.AcceptLogin().Expect("MKD a").Reply(std::string(1000000, 'x')).WaitForClientClose();
    LogIn();
    ftp.MakeDirectory("a");
    ASSERT_TRUE(log.WaitFor("quit", 10000)) << Dump();
    EXPECT_TRUE(log.Has("error 13 Error"));
    EXPECT_FALSE(ftp.Busy());
}

} // namespace
} // namespace lumo
