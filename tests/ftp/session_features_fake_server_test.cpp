// What a session does beside the operations, against the scripted server: FEAT after the login and
// OPTS UTF8 ON where the server lists UTF8, the keep-alive NOOP of an idle session, and names that are
// not UTF-8 passed through byte for byte.
#include "tests/ftp/fake_server_session.h"
#include "tests/support/event_loop_wait.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

#include <algorithm>
#include <gmock/gmock.h>

namespace lumo {
namespace {

using test::FakeFtpServer;
using test::PumpUntil;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// The server's answer to FEAT, and whether the engine then switches UTF-8 on.
struct FeatCase {
    std::string id;
    std::string featReply;
    bool optsSent;
    std::string optsReply;
};

class Features : public test::FakeServerSession, public ::testing::WithParamInterface<FeatCase> {};

TEST_P(Features, OptsUtf8IsSentOnlyWhenFeatListsUtf8) {
    const FeatCase& c = GetParam();
    server.Greet()
        .Expect("USER ")
        .Reply("331 Password\r\n")
        .Expect("PASS ")
        .Reply("230 In\r\n")
        .Expect("SYST")
        .Reply("215 UNIX\r\n")
        .Expect("FEAT")
        .Reply(c.featReply);
    if (c.optsSent)
        server.Expect("OPTS UTF8 ON").Reply(c.optsReply);
    server.Expect("CWD /start").Reply("250 Here\r\n").WaitForClientClose();
    ftp.SetInitialDirectory("/start");
    LogIn();
    const std::vector<std::string> expected =
        c.optsSent ? std::vector<std::string>{"SYST\r\n", "FEAT\r\n", "OPTS UTF8 ON\r\n", "CWD /start\r\n"}
                   : std::vector<std::string>{"SYST\r\n", "FEAT\r\n", "CWD /start\r\n"};
    const std::vector<std::string> sent = log.Sent();
    EXPECT_EQ(std::vector<std::string>(sent.end() - static_cast<std::ptrdiff_t>(expected.size()), sent.end()),
              expected);
    EXPECT_EQ(log.InfoCount(FtpInfo::ftpiCommandFailed), 0);
    EXPECT_THAT(log.Errors(), IsEmpty());
    EXPECT_THAT(server.Failures(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Replies, Features,
    ::testing::Values(
        FeatCase{"Listed", "211-Features:\r\n MDTM\r\n UTF8\r\n SIZE\r\n211 End\r\n", true,
                 "200 UTF8 set to on\r\n"},
        FeatCase{"ListedInLowerCase", "211-Features:\r\n utf8\r\n211 End\r\n", true,
                 "200 Always in UTF8 mode.\r\n"},
        FeatCase{"ListedAndOptsRefused", "211-Features:\r\n UTF8\r\n211 End\r\n", true,
                 "501 Invalid number of arguments.\r\n"},
        FeatCase{"NotListed", "211-Extensions supported:\r\n MDTM\r\n SIZE\r\n211 END\r\n", false, ""},
        FeatCase{"OnlyAsAParameter", "211-Features:\r\n LANG EN*;UTF8\r\n211 End\r\n", false, ""},
        FeatCase{"FeatRefused", "502 Command not implemented\r\n", false, ""},
        FeatCase{"FeatUnknown", "500 'FEAT': command not understood\r\n", false, ""}),
    [](const auto& row) { return row.param.id; });

class WithLocalDir : public test::FakeServerSession {
protected:
    std::string Local(const char* name) const { return dir_.Path() + "/" + name; }

    test::TempDir dir_{"lumo-session-"};
};

class KeepAlive : public WithLocalDir {
protected:
    KeepAlive() { ftp.SetKeepAliveInterval(1); }

    bool NoopSent() const {
        const std::vector<std::string> sent = log.Sent();
        return std::find(sent.begin(), sent.end(), "NOOP\r\n") != sent.end();
    }
    // Index of the first NOOP sent among all recorded events, -1 if none.
    int FirstNoop() const {
        const auto& events = log.Events();
        for (std::size_t i = 0; i < events.size(); ++i) {
            if (events[i].event == test::EngineEvent::Info && events[i].info == FtpInfo::ftpiSent &&
                events[i].text == "NOOP\r\n")
                return static_cast<int>(i);
        }
        return -1;
    }
};

TEST_F(KeepAlive, IdleSessionSaysNoopAfterTheIdleTimeAndLogsTheReply) {
    server.AcceptLogin()
        .Expect("NOOP")
        .Reply("200 NOOP ok\r\n")
        .Expect("NOOP")
        .Reply("200 Still here\r\n")
        .Expect("MKD done")
        .Reply("257 \"done\" created\r\n")
        .WaitForClientClose();
    LogIn();
    ASSERT_TRUE(PumpUntil([&] { return log.Received().find("200 Still here") != std::string::npos; }, 10000))
        << Dump();
    EXPECT_NE(log.Received().find("200 NOOP ok\r\n"), std::string::npos);
    // The replies answered the NOOPs only: the next operation gets its own.
    ftp.MakeDirectory("done");
    ASSERT_TRUE(log.WaitFor("done OnDirectoryCreated success=1")) << Dump();
    EXPECT_EQ(log.Count("ready"), 2);
    EXPECT_THAT(server.Failures(), IsEmpty());
}

// A request made while the NOOP's reply is still on its way gets its own reply, not the NOOP's.
TEST_F(KeepAlive, ReplyToTheNoopDoesNotAnswerTheNextCommand) {
    server.AcceptLogin()
        .Expect("NOOP")
        .Expect("MKD x")
        .Reply("200 NOOP ok\r\n")
        .Reply("550 Permission denied\r\n")
        .WaitForClientClose();
    LogIn();
    ASSERT_TRUE(PumpUntil([&] { return NoopSent(); }, 10000)) << Dump();
    ftp.MakeDirectory("x");
    ASSERT_TRUE(log.WaitFor("done OnDirectoryCreated success=0")) << Dump();
    EXPECT_EQ(log.InfoCount(FtpInfo::ftpiCommandFailed), 1);
    EXPECT_THAT(server.Failures(), IsEmpty());
}

// A transfer that runs longer than the idle time sends no NOOP while it runs, and the idle time counts
// from its end.
TEST_F(KeepAlive, NoNoopWhileATransferRuns) {
    const std::string data = test::PatternBytes(5 * 4096, 2);
    server.AcceptLogin()
        .Expect("TYPE I")
        .Reply("200 Type set\r\n")
        .Expect("SIZE slow.bin")
        .Reply("213 20480\r\n")
        .AcceptPort()
        .Expect("RETR slow.bin")
        .Pause(1500) // the server takes its time to answer
        .Reply("150 Opening\r\n")
        .ConnectData()
        .SendDataInPieces(data, {4096, 8192, 12288, 16384}, 600)
        .CloseData()
        .Reply("226 Done\r\n")
        .Expect("NOOP")
        .Reply("200 NOOP ok\r\n")
        .WaitForClientClose();
    LogIn();
    ftp.SetLocalFile(Local("slow.bin"));
    ftp.SetRemoteFile("slow.bin");
    ftp.RetrieveFile(false);
    ASSERT_TRUE(log.WaitFor("done OnFileReceived success=1")) << Dump();
    const int completed = log.IndexOf(test::EngineEvent::FileReceived);
    ASSERT_TRUE(PumpUntil([&] { return NoopSent(); }, 10000)) << Dump();
    EXPECT_GT(FirstNoop(), completed) << "a NOOP went out while the download ran";
    EXPECT_TRUE(test::SameBytes(test::ReadWholeFile(Local("slow.bin")), data));
    EXPECT_THAT(server.Failures(), IsEmpty());
}

// A server that no longer answers is found out by the keep-alive: the reply time-out ends the session.
TEST_F(KeepAlive, UnansweredNoopEndsTheSessionAfterTheReplyTimeOut) {
    server.AcceptLogin().Expect("NOOP").WaitForClientClose();
    ftp.SetTimeOutReply(1);
    LogIn();
    ASSERT_TRUE(log.WaitFor("quit", 10000)) << Dump();
    EXPECT_THAT(TranscriptFrom(4), ElementsAre("error 8 Error", "quit"));
    EXPECT_FALSE(ftp.FtpConnected());
}

class Names : public WithLocalDir {};

// Names are bytes: what a listing names goes back in RETR and DELE exactly as it came, UTF-8 or not.
TEST_F(Names, ThatAreNotUtf8ComeAndGoByteForByte) {
    const std::string name = "caf\xe9 \xc3\x28 r\xfc"
                             "ck.txt"; // Latin-1, a broken UTF-8 pair, Latin-1
    server.AcceptLogin()
        .Expect("PWD")
        .Reply("257 \"/\" is current\r\n")
        .Expect("TYPE A")
        .Reply("200 Type set\r\n")
        .AcceptPort()
        .Expect("LIST")
        .Reply("150 Here it comes\r\n")
        .ConnectData()
        .SendData("-rw-r--r--   1 owner group       5 Mar 14  1997 " + name + "\r\n")
        .CloseData()
        .Reply("226 Done\r\n")
        .Expect("TYPE I")
        .Reply("200 Type set\r\n")
        .Expect("SIZE " + name)
        .Reply("213 5\r\n")
        .AcceptPort()
        .Expect("RETR " + name)
        .Reply("150 Opening\r\n")
        .ConnectData()
        .SendData("hello")
        .CloseData()
        .Reply("226 Done\r\n")
        .Expect("DELE " + name)
        .Reply("250 Deleted\r\n")
        .WaitForClientClose();
    LogIn();
    ftp.ListDirectory();
    ASSERT_TRUE(log.WaitFor("done OnListingDone success=1")) << Dump();
    ASSERT_THAT(ftp.ListingFiles(), ElementsAre(name));
    ftp.SetRemoteFile(ftp.ListingFiles()[0]);
    ftp.SetLocalFile(Local("copy.txt"));
    ftp.RetrieveFile(false);
    ASSERT_TRUE(log.WaitFor("done OnFileReceived success=1")) << Dump();
    ftp.DeleteFile(ftp.ListingFiles()[0]);
    ASSERT_TRUE(log.WaitFor("done OnFileDeleted success=1")) << Dump();
    EXPECT_THAT(server.Commands(), Contains("RETR " + name));
    EXPECT_THAT(server.Commands(), Contains("DELE " + name));
    EXPECT_EQ(test::ReadWholeFile(Local("copy.txt")), "hello");
    EXPECT_THAT(server.Failures(), IsEmpty());
}

} // namespace
} // namespace lumo
