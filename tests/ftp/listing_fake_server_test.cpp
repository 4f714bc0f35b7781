// Listings against the scripted server: lines and their ends, the sorting into files and directories, the
// data peer check, refused steps and a lost control connection.
#include "tests/ftp/transfer_fake_server.h"
#include "tests/support/event_loop_wait.h"
#include "tests/support/test_files.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <gmock/gmock.h>
#include <sys/socket.h>
#include <unistd.h>

namespace lumo::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Fetches directory listings over active data connections from a scripted server and checks what
// the client makes of them: raw lines, names sorted into files and directories, and the order of
// the announcements. The server's side is queued before the client logs in; LogInAndList(), or
// LogIn() followed by ListDirectory(), then sets it going. A listing has two ends, the close of
// the data connection and the final reply on the control connection, and the tests swap them, drop
// one or bring in a foreign connection. Where timing matters, the script halts at WaitForRelease()
// until the test has seen the client reach the wanted state.
class Listings : public TransferFakeServerSession {};

TEST_F(Listings, ListingCollectsLinesAndSortsNamesIntoFilesAndDirectories) {
    ListingStart()
        .ConnectData()
        .SendData("total 2\r\n" + kFileLine + kDirLine)
        .CloseData()
        .Reply("226 Done\r\n")
        .WaitForClientClose();
    ASSERT_TRUE(LogInAndList()) << Dump();
    // The order counts as well as the content: ready comes before OnListingDone. Starting at
    // AfterLogin() keeps the login's own lines out of the comparison.
    EXPECT_THAT(TranscriptFrom(AfterLogin()),
                ElementsAre("info ftpiListingReady Listing ready", "info ftpiTransferDone Transfer done",
                            "ready", "done OnListingDone success=1"));
    EXPECT_EQ(ftp.InitialDirectory(), "/pub");
    // The "total 2" line is kept among the raw lines but yields neither a file nor a directory.
    EXPECT_EQ(ftp.ListingLines().size(), 3u);
    EXPECT_THAT(ftp.ListingFiles(), ElementsAre("notes.txt"));
    EXPECT_THAT(ftp.ListingDirectories(), ElementsAre("my dir"));
    EXPECT_EQ(log.ListingLines(), ftp.ListingLines());
    // Bytes are counted as they come over the wire, line ends included: the 9 are the 7 characters
    // of "total 2" and its CRLF.
    EXPECT_EQ(ftp.BytesTransferred(), static_cast<std::int64_t>(9 + kFileLine.size() + kDirLine.size()));
    EXPECT_FALSE(ftp.ReceivingListing());
    EXPECT_THAT(server.Failures(), IsEmpty());
}

TEST_F(Listings, FinalReplyBeforeTheDataCloseStillGivesOneReadyNotification) {
    // The 226 goes out while no data connection exists yet, so the client must remember it and
    // still wait for the data. The halt behind it keeps both ends from arriving together, which
    // would leave the order to chance.
    ListingStart()
        .Reply("226 Done early\r\n")
        .WaitForRelease()
        .ConnectData()
        .SendData(kFileLine)
        .CloseData()
        .Expect("NOOP")
        .Reply("200 ok\r\n");
    LogIn();
    ftp.ListDirectory();
    ASSERT_TRUE(PumpUntil([&] { return log.Received().find("226 Done early") != std::string::npos; }, 5000))
        << Dump();
    log.Settle(); // the final reply is handled before the data connection comes
    server.Release();
    ASSERT_TRUE(log.WaitFor("done OnListingDone success=1")) << Dump();
    ftp.SendCommand("NOOP");
    // WaitDone(0) does not block, so the event loop keeps running between looks; the client needs
    // it to send the NOOP and to record a surplus ready.
    PumpUntil([&] { return server.WaitDone(0); }, 2000);
    EXPECT_EQ(log.Count("ready"), 2); // login and listing
    EXPECT_THAT(ftp.ListingFiles(), ElementsAre("notes.txt"));
}

TEST_F(Listings, LastListingLineWithoutLineEndIsKept) {
    // The close of the data connection has to end a line just as CRLF does, or last.txt would be
    // lost.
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
TEST_F(Listings, ListingLinesEndingInLfAloneAreLinesToo) {
    // The cuts fall inside lines: "total 3\n" takes 8 bytes, so byte 10 lies two bytes into the
    // lf.txt line. The CR of split.txt is the last byte of one send and its LF the first of the
    // next, so a CR at the end of what has arrived cannot be judged until the next byte is there.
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
    // The CR is gone from crlf.txt and split.txt but stays within cr\rinside.txt. kDirLine loses
    // its last two characters here because it carries a CRLF, while the collected lines have none.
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

TEST_F(Listings, ZeroByteInAListingIsDroppedAndNothingElse) {
    std::string data = kFileLine + "-rw-r--r-- 1 o g 5 Jan 1 2020 odd";
    // The zero byte is appended as a character of its own, since appending a C string would stop
    // at it and lose the rest of the name.
    data += '\0';
    data += "name.txt\r\n" + kDirLine;
    ListingStart().ConnectData().SendData(data).CloseData().Reply("226 Done\r\n").WaitForClientClose();
    ASSERT_TRUE(LogInAndList()) << Dump();
    EXPECT_THAT(ftp.ListingFiles(), ElementsAre("notes.txt", "oddname.txt"));
    EXPECT_THAT(ftp.ListingDirectories(), ElementsAre("my dir"));
}

TEST_F(Listings, EndlessListingLineIsCutAndTheListingGoesOn) {
    // 1 MiB is 1048576 characters. The line sent has half as many again, 1572864, so 524288 must
    // be dropped up to its CRLF. They must not turn up as a second line, which is why two lines
    // are expected in all: the cut one and kFileLine.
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

// A listing that never ends may not take all memory: past its cap of lines or of bytes it is stopped (ABOR,
// and its data connection given up), fails with words that say why, and keeps what came before the cap.
struct ListingCapCase {
    std::string id;
    std::int64_t maxLines;
    std::int64_t maxBytes;
    std::string error;
    // A lower bound, as the test does not fix how much of the data behind the last kept line is
    // used before the stop.
    std::size_t leastKept; // lines
};

class ListingPastItsCap : public Listings, public ::testing::WithParamInterface<ListingCapCase> {};

TEST_P(ListingPastItsCap, IsStopped) {
    std::string lines;
    // Counting from 10000 keeps the numbers at five digits and the lines equally long: 36
    // characters and CRLF, 38 bytes. The 1000 lines make 38000 bytes, well past either cap.
    for (int i = 0; i < 1000; ++i)
        lines += "-rw-r--r-- 1 o g 5 Jan 1 2020 f" + std::to_string(10000 + i) + "\r\n"; // 37 bytes
    // The data connection stays open until ABOR arrives, so the stop has to come from the client
    // and not from the end of the data. LIST is then answered with 426 and ABOR with 226, and both
    // replies must be used up before the NOOP gets its own.
    ListingStart()
        .ConnectData()
        .SendData(lines)
        .Expect("ABOR")
        .CloseData()
        .Reply("426 Transfer aborted\r\n")
        .Reply("226 Abort successful\r\n")
        .Expect("NOOP")
        .Reply("200 ok\r\n");
    ftp.SetMaxListingLines(GetParam().maxLines);
    ftp.SetMaxListingBytes(GetParam().maxBytes);
    LogIn();
    ftp.ListDirectory();
    ASSERT_TRUE(log.WaitFor("done OnListingDone success=0")) << Dump();
    EXPECT_EQ(log.Count("error 28 " + GetParam().error), 1) << Dump();
    const std::vector<std::string>& kept = ftp.ListingLines();
    std::int64_t keptBytes = 0;
    // The kept lines have lost their CRLF, so 2 is added for each to compare with a cap that
    // counts bytes as received.
    for (const std::string& line : kept)
        keptBytes += static_cast<std::int64_t>(line.size()) + 2;
    EXPECT_GE(kept.size(), GetParam().leastKept);
    EXPECT_LE(static_cast<std::int64_t>(kept.size()), GetParam().maxLines);
    EXPECT_LE(keptBytes, GetParam().maxBytes);
    ftp.SendCommand("NOOP"); // the answers to LIST and to ABOR are not taken for its own
    ASSERT_TRUE(server.WaitDone(5000)) << Dump();
    EXPECT_THAT(server.Failures(), IsEmpty());
    EXPECT_TRUE(ftp.FtpConnected());
}

// In the Lines row the floor and the cap are both 100, so exactly 100 lines must be kept. In the
// Bytes row at most 107 lines of 38 bytes fit, 4066 of the 4096.
INSTANTIATE_TEST_SUITE_P(
    Caps, ListingPastItsCap,
    ::testing::Values(
        ListingCapCase{"Lines", 100, TLumoFtp::kDefaultMaxListingBytes,
                       "the listing was stopped past 100 lines, the most one listing may bring", 100},
        ListingCapCase{"Bytes", TLumoFtp::kDefaultMaxListingLines, 4096,
                       "the listing was stopped past 4096 bytes, the most one listing may bring", 1}),
    [](const auto& row) { return row.param.id; });

TEST_F(Listings, CapsAreFarAboveAnyRealDirectory) {
    // These are the values of a session on which no cap was set, 5000000 lines and 1073741824
    // bytes; a change of the defaults has to be made here too.
    EXPECT_EQ(ftp.MaxListingLines(), 5'000'000);
    EXPECT_EQ(ftp.MaxListingBytes(), std::int64_t{1} << 30);
}

// Each listing is parsed as a pass of its own: a VMS name line still waiting for its details when one
// listing ends is not glued onto the first entry of the next.
TEST_F(Listings, VmsNameLeftWaitingAtTheEndOfAListingStaysThere) {
    // Queues one whole listing, from PWD to the 226. The return type is spelled out because a
    // deduced one would be a value, and steps chained onto the call would not reach the server
    // itself.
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
    // The login is written out because the reply to SYST has to name the VMS server, which decides
    // the type checked further down.
    server.Greet()
        .Expect("USER ")
        .Reply("331 Password\r\n")
        .Expect("PASS ")
        .Reply("230 In\r\n")
        .Expect("SYST")
        .Reply("215 VMS MultiNet V3.5\r\n")
        .RefuseFeat();
    // The second line has a name and version but no details, as VMS wraps long names, so the
    // parser is left waiting when the data ends. Were that state kept, B.TXT's line would be taken
    // for the missing details.
    listing("A.TXT;1 2 5-JAN-1998 12:00:00 [G,O] (RWED,RWED,RE,)\r\nAVERYLONGFILENAMEINDEED.TXT;12\r\n");
    listing("B.TXT;1 3 5-JAN-1998 12:00:00 [G,O] (RWED,RWED,RE,)\r\n").WaitForClientClose();
    ASSERT_TRUE(LogInAndList()) << Dump();
    ASSERT_EQ(ftp.ServerType(), TFTPServerType::ftpstVmsMultinet);
    EXPECT_THAT(ftp.ListingFiles(), ElementsAre("A.TXT"));
    ftp.ListDirectory();
    // The first listing's line is already in the transcript, so the wait asks for its second
    // appearance; otherwise it would return at once with the old result.
    ASSERT_TRUE(log.WaitFor("done OnListingDone success=1", 5000, 2)) << Dump();
    EXPECT_THAT(ftp.ListingFiles(), ElementsAre("B.TXT"));
    EXPECT_THAT(server.Failures(), IsEmpty());
}

// A Windows server names itself in its reply to SYST and lists in the DOS style, or in the UNIX style
// when it is set to.
TEST_F(Listings, WindowsServerListsInTheDosStyle) {
    // Two DOS lines and a UNIX one come in the same listing, so the style has to be recognised
    // line by line and not fixed by the server type. The names contain spaces and must come out
    // whole.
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
TEST_F(Listings, DataConnectionFromAForeignPeerIsRefused) {
    // The foreign connection comes first, so refusing it must leave the listening port open for
    // the server's own, which follows and brings the real listing.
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
    // The planted line must be missing from the raw lines too, not just from the sorted names.
    EXPECT_EQ(ftp.ListingLines().size(), 1u);
}

// A second connection, once the server's is in, must not replace it.
TEST_F(Listings, ConnectionAfterTheServersIsClosedAndTheListingCompletes) {
    // The halt comes after the data connection is made and before its data, which leaves the
    // transfer open while the test connects from elsewhere.
    ListingStart()
        .ConnectData()
        .WaitForRelease()
        .SendData(kFileLine)
        .CloseData()
        .Reply("226 Done\r\n")
        .WaitForClientClose();
    LogIn();
    ftp.ListDirectory();
    std::string port;
    ASSERT_TRUE(PumpUntil(
        [&] {
            // rfind with position 0 tests for a prefix, and substr(5) skips "PORT " to leave the
            // six numbers.
            for (const std::string& command : server.Commands())
                if (command.rfind("PORT ", 0) == 0)
                    port = command.substr(5);
            return !port.empty();
        },
        3000));
    // The server's connection is queued first, so the client takes it first.
    ASSERT_TRUE(PumpUntil([&] { return server.DataConnectionsMade() == 1; }, 3000)) << Dump();
    int h1, h2, h3, h4, p1, p2;
    ASSERT_EQ(std::sscanf(port.c_str(), "%d,%d,%d,%d,%d,%d", &h1, &h2, &h3, &h4, &p1, &p2), 6);
    const int intruder = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = inet_addr("127.0.0.2");
    ASSERT_EQ(::bind(intruder, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = inet_addr("127.0.0.1");
    // PORT gives the port as two bytes, high one first: 195,80 would be 195 * 256 + 80 = 50000.
    to.sin_port = htons(static_cast<std::uint16_t>(p1 * 256 + p2));
    // The kernel completes the connection for a listening socket before accept is called, so this
    // blocking call does not need the client's event loop, which stands still meanwhile.
    ASSERT_EQ(::connect(intruder, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    const std::string planted = "-rw-r--r-- 1 o g 5 Jan 1 2020 planted.exe\r\n";
    ::send(intruder, planted.data(), planted.size(), MSG_NOSIGNAL);
    // The server's data comes only once the client has closed the intruder's connection.
    ASSERT_TRUE(PumpUntil(
        [&] {
            // 0 means the client closed the connection. Closing with the planted bytes unread can
            // reset it instead, which shows as an error such as ECONNRESET. EAGAIN or EWOULDBLOCK
            // means it is still open, so the wait goes on.
            char byte = 0;
            const ssize_t got = ::recv(intruder, &byte, 1, MSG_DONTWAIT);
            return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
        },
        5000))
        << Dump();
    server.Release();
    ASSERT_TRUE(log.WaitFor("done OnListingDone success=1")) << Dump();
    EXPECT_THAT(ftp.ListingFiles(), ElementsAre("notes.txt"));
    ::close(intruder);
}

// A preparing step of a listing that the server refuses ends the session.
struct RefusedStepCase {
    std::string step;
    // True refuses PORT, so LIST is not reached; false accepts PORT and refuses LIST with a 550.
    bool refusePort;
};

class RefusedListingStep : public Listings, public ::testing::WithParamInterface<RefusedStepCase> {};

TEST_P(RefusedListingStep, IsFatal) {
    server.AcceptLogin()
        .Expect("PWD")
        .Reply("257 \"/\"\r\n")
        .Expect("TYPE A")
        .Reply("200 ok\r\n")
        .Expect("PORT ");
    if (GetParam().refusePort)
        server.Reply("500 Illegal PORT\r\n");
    else
        server.Reply("200 ok\r\n").Expect("LIST").Reply("550 No listing\r\n");
    // The script ends by waiting for the client to hang up, since the refusal has to close the
    // session and not just the listing.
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

TEST_F(Listings, ControlConnectionLostDuringAListing) {
    // The listing line arrives but no 226 follows: the control connection goes away with the
    // transfer still open.
    ListingStart().ConnectData().SendData(kFileLine).CloseControl();
    LogIn();
    ftp.ListDirectory();
    ASSERT_TRUE(log.WaitFor("quit")) << Dump();
    // Has() looks without waiting, so the failed listing must have been announced by the time quit
    // is in the transcript.
    EXPECT_TRUE(log.Has("done OnListingDone success=0")) << Dump();
    EXPECT_FALSE(ftp.Busy());
    EXPECT_FALSE(ftp.ReceivingListing()) << "nothing of the transfer outlives the session";
}

} // namespace
} // namespace lumo::test
