// Passive data connections against the scripted server: EPSV and its fallback to PASV, a reply that names
// another machine, replies that name no usable port, a connection that is never taken, and the IPv6
// control connection (EPRT in active mode, EPSV only in passive mode).
#include "tests/ftp/fake_server_session.h"
#include "tests/support/event_loop_wait.h"
#include "tests/support/ipv6_loopback.h"
#include "tests/support/posix_socket.h"
#include "tests/support/stalled_listener.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

#include <algorithm>
#include <gmock/gmock.h>
#include <memory>

namespace lumo {
namespace {

using test::FakeFtpServer;
using test::PatternBytes;
using test::ReadWholeFile;
using test::SameBytes;
using test::WriteWholeFile;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// The whole payload of a listing. Finding "notes.txt" in ListingFiles() therefore shows that the
// data connection really carried it.
const std::string kFileLine = "-rw-r--r--   1 owner group    1234 Mar 14  1997 notes.txt\r\n";

// The text of "227 (h1,h2,h3,h4,p1,p2)" for a loopback port.
std::string PasvReplyFor(std::uint16_t port) {
    // The port goes out as its high byte and then its low byte: 2021 becomes "7,229", since 7 *
    // 256 + 229 = 2021.
    return "227 Entering Passive Mode (127,0,0,1," + std::to_string(port / 256) + "," +
           std::to_string(port % 256) + ")\r\n";
}

// The script of a listing is split in two, before and after the data connection is opened, so that
// each test can put its own EPSV or PASV exchange in between. Each helper appends its steps to the
// one server script, so the order of the calls is the order in which the server plays them.
class Passive : public test::FakeServerSession {
protected:
    // Set before any test logs in, so that the client makes the data connections from the first
    // listing on.
    Passive() { ftp.SetPassive(true); }

    std::string Local(const char* name) const { return dir_.Path() + "/" + name; }

    // Stops just before the command that asks for a port, which is where the tests differ.
    FakeFtpServer& ListingPreparation() {
        return server.Expect("PWD")
            .Reply("257 \"/pub\" is current\r\n")
            .Expect("TYPE A")
            .Reply("200 Type set\r\n");
    }
    // The rest of a listing once the data connection is in.
    FakeFtpServer& ListingOverData() {
        // There is no ConnectData step as in active mode: the client's connection must already
        // have been taken by AcceptData when LIST is answered.
        return server.Expect("LIST")
            .Reply("150 Here it comes\r\n")
            .SendData(kFileLine)
            .CloseData()
            .Reply("226 Done\r\n");
    }
    FakeFtpServer& ListingOverEpsv() {
        // The returned reference can be dropped here, because the steps are already in the script
        // of the same server object.
        ListingPreparation().AcceptEpsv().AcceptData();
        return ListingOverData();
    }
    // The log keeps the lines of earlier listings, so the second successful one has to wait for
    // two matching lines. After log.Clear(), or after listings that failed, the count is 1 again.
    bool List(int times = 1) {
        ftp.ListDirectory();
        return log.WaitFor("done OnListingDone success=1", 10000, times);
    }
    // The commands the engine sent after the login.
    std::vector<std::string> SentAfterLogin() const {
        // Held in a local variable because the search and the returned range must use iterators of
        // the same vector.
        const std::vector<std::string> sent = log.Sent();
        const auto feat = std::find(sent.begin(), sent.end(), "FEAT\r\n");
        // The result begins after the first FEAT, which ends the login's commands here. If FEAT
        // was never sent, all commands are returned, so a comparison fails visibly instead of
        // reading past the end.
        return {feat == sent.end() ? sent.begin() : feat + 1, sent.end()};
    }

    test::TempDir dir_{"lumo-passive-"};
};

TEST_F(Passive, ListingConnectsBeforeListGoesOut) {
    server.AcceptLogin();
    // The script takes the data connection before it expects LIST, so the order of connecting and
    // asking is checked by the script, and the list of commands below checks the rest.
    ListingOverEpsv().WaitForClientClose();
    LogIn();
    ASSERT_TRUE(List()) << Dump();
    EXPECT_THAT(SentAfterLogin(), ElementsAre("PWD\r\n", "TYPE A\r\n", "EPSV\r\n", "LIST\r\n"));
    EXPECT_THAT(ftp.ListingFiles(), ElementsAre("notes.txt"));
    EXPECT_EQ(server.DataConnectionsMade(), 1);
    EXPECT_THAT(log.Errors(), IsEmpty());
    // No note may appear: a note is what the log gets when the engine departs from the ordinary
    // way, as when a reply to PASV names another address.
    EXPECT_EQ(log.InfoCount(FtpInfo::ftpiNote), 0);
    EXPECT_THAT(server.Failures(), IsEmpty());
}

// A refusal of EPSV: PASV this time, and for the rest of the session when the server does not know EPSV.
struct EpsvRefusal {
    std::string id;
    std::string reply;
    std::string secondCommand; // what the next listing asks first
};

class EpsvRefused : public Passive, public ::testing::WithParamInterface<EpsvRefusal> {};

// Two listings in one session: the first meets the refusal and goes on with PASV, the second shows
// whether the refusal was remembered.
TEST_P(EpsvRefused, FallsBackToPasv) {
    server.AcceptLogin();
    ListingPreparation().Expect("EPSV").Reply(GetParam().reply).AcceptPasv().AcceptData();
    ListingOverData();
    ListingPreparation();
    // The second listing finds a server that accepts whichever command the row predicts, so for
    // "ForNow" EPSV works this time and PASV is not needed.
    if (GetParam().secondCommand == "EPSV")
        server.AcceptEpsv();
    else
        server.AcceptPasv();
    server.AcceptData();
    ListingOverData().WaitForClientClose();
    LogIn();
    ASSERT_TRUE(List()) << Dump();
    // Waits for the second success line, since the first listing's line is still in the log.
    ASSERT_TRUE(List(2)) << Dump();
    EXPECT_THAT(SentAfterLogin(),
                ElementsAre("PWD\r\n", "TYPE A\r\n", "EPSV\r\n", "PASV\r\n", "LIST\r\n", "PWD\r\n",
                            "TYPE A\r\n", GetParam().secondCommand + "\r\n", "LIST\r\n"));
    EXPECT_THAT(log.Errors(), IsEmpty());
    EXPECT_THAT(server.Failures(), IsEmpty());
}

// The reply code decides: 500 and 502 say that the command is unknown or missing, so the next
// listing starts with PASV. 425 is a temporary failure, so the next listing tries EPSV again.
INSTANTIATE_TEST_SUITE_P(
    Refusals, EpsvRefused,
    ::testing::Values(EpsvRefusal{"Unknown", "500 'EPSV': command not understood.\r\n", "PASV"},
                      EpsvRefusal{"NotImplemented", "502 EPSV not implemented\r\n", "PASV"},
                      EpsvRefusal{"ForNow", "425 Cannot open a passive connection now\r\n", "EPSV"}),
    [](const auto& row) { return row.param.id; });

// A server may name another machine in its reply to PASV: a hostile one to aim the client elsewhere, one
// behind a router its private address. The data connection goes to the control connection's peer, and
// the log says so.
TEST_F(Passive, PasvNamingAnotherHostIsNeverConnectedTo) {
    server.AcceptLogin();
    ListingPreparation()
        .Expect("EPSV")
        .Reply("500 Unknown command\r\n")
        .Expect("PASV")
        .ListenPassive()
        .WatchPassivePortAt("127.0.0.2")
        .ReplyPasv("127.0.0.2")
        .AcceptData();
    ListingOverData().Expect("QUIT").Reply("221 Bye\r\n").CloseControl();
    LogIn();
    ASSERT_TRUE(List()) << Dump();
    ftp.Quit();
    ASSERT_TRUE(log.WaitFor("quit")) << Dump();
    // The counts below are read only once the script has run to its end, which is why it closes
    // with QUIT instead of waiting for the client.
    ASSERT_TRUE(server.WaitDone(10000));
    EXPECT_EQ(server.ForeignDataConnections(), 0) << "the engine connected to the address the reply named";
    EXPECT_EQ(server.DataConnectionsMade(), 1);
    EXPECT_THAT(ftp.ListingFiles(), ElementsAre("notes.txt"));
    EXPECT_THAT(log.InfoTexts(FtpInfo::ftpiNote),
                ElementsAre("The reply to PASV names 127.0.0.2; the data connection goes to the server's own "
                            "address 127.0.0.1 instead"));
    EXPECT_THAT(server.Failures(), IsEmpty());
}

// A reply that names no usable port ends the operation with a clear error before any connect, and the
// session goes on.
struct UnusableReply {
    std::string id;
    bool viaPasv; // EPSV is refused first
    // The answer to the last command asked: PASV when viaPasv is set, otherwise EPSV.
    std::string reply;
    // The text that must follow "error 28 " in the log.
    std::string error;
};

class UnusablePassiveReply : public Passive, public ::testing::WithParamInterface<UnusableReply> {};

TEST_P(UnusablePassiveReply, FailsTheListingAndNothingElse) {
    const UnusableReply& c = GetParam();
    server.AcceptLogin();
    ListingPreparation();
    // Both branches leave the script waiting for an answer to its last command, and c.reply is
    // then added as that answer.
    if (c.viaPasv)
        server.Expect("EPSV").Reply("502 No\r\n").Expect("PASV");
    else
        server.Expect("EPSV");
    // MKD is expected straight after the bad reply. A LIST, or a PASV tried after an unusable EPSV
    // reply, would therefore not fit the script.
    server.Reply(c.reply).Expect("MKD next").Reply("257 \"next\" created\r\n").WaitForClientClose();
    LogIn();
    ftp.ListDirectory();
    ASSERT_TRUE(log.WaitFor("done OnListingDone success=0")) << Dump();
    // Comparing the exact list shows that the error comes once, before "ready" and "done", and
    // that nothing else is reported.
    EXPECT_THAT(TranscriptFrom(4),
                ElementsAre("error 28 " + c.error, "ready", "done OnListingDone success=0"));
    EXPECT_THAT(log.Sent(), Not(Contains("LIST\r\n")));
    // The failure belongs to the data connection alone, so the control connection stays up and the
    // engine is free for the MKD below.
    EXPECT_TRUE(ftp.FtpConnected());
    EXPECT_FALSE(ftp.Busy());

    ftp.MakeDirectory("next");
    ASSERT_TRUE(log.WaitFor("done OnDirectoryCreated success=1")) << Dump();
    EXPECT_THAT(server.Failures(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Replies, UnusablePassiveReply,
    ::testing::Values(
        UnusableReply{"EpsvPortZero", false, "229 Entering Extended Passive Mode (|||0|)\r\n",
                      "the server's reply to EPSV names port 0"},
        UnusableReply{"EpsvNoPort", false, "229 Entering Extended Passive Mode\r\n",
                      "the server's reply to EPSV names no port"},
        UnusableReply{"EpsvPortTooLarge", false, "229 Entering Extended Passive Mode (|||65536|)\r\n",
                      "the server's reply to EPSV names no port"},
        UnusableReply{"EpsvAddressField", false,
                      "229 Entering Extended Passive Mode (|1|127.0.0.2|2021|)\r\n",
                      "the server's reply to EPSV names no port"},
        UnusableReply{"EpsvOtherCode", false, "200 Fine\r\n", "the server's reply to EPSV names no port"},
        UnusableReply{"PasvPortZero", true, "227 Entering Passive Mode (127,0,0,1,0,0).\r\n",
                      "the server's reply to PASV names port 0"},
        UnusableReply{"PasvFiveNumbers", true, "227 Entering Passive Mode (127,0,0,1,4).\r\n",
                      "the server's reply to PASV names no address and port"},
        UnusableReply{"PasvNumberTooLarge", true, "227 Entering Passive Mode (127,0,0,1,256,1).\r\n",
                      "the server's reply to PASV names no address and port"},
        UnusableReply{"PasvNoNumbers", true, "227 Entering Passive Mode\r\n",
                      "the server's reply to PASV names no address and port"},
        UnusableReply{"PasvOtherCode", true, "200 PASV fine\r\n",
                      "the server's reply to PASV names no address and port"},
        UnusableReply{"PasvRefused", true, "425 Cannot open passive connection\r\n",
                      "the server refused PASV"}),
    [](const auto& row) { return row.param.id; });

// The server names a port where nobody takes the connection, or where it is refused: the operation fails
// within the connect time-out, and the session goes on.
TEST_F(Passive, ConnectionThatIsNeverTakenFailsWithinTheConnectTimeOut) {
    // Two ways to fail: a connect to this listener stays pending until the time-out, while one to
    // the unused port is turned down at once.
    test::StalledListener stalled;
    const std::uint16_t refused = test::UnusedLoopbackPort();
    server.AcceptLogin();
    ListingPreparation()
        .Expect("EPSV")
        .Reply("502 No\r\n")
        .Expect("PASV")
        .Reply(PasvReplyFor(stalled.Port()));
    // No EPSV here or in the third listing, because the 502 above has settled the session on PASV.
    ListingPreparation().Expect("PASV").Reply(PasvReplyFor(refused));
    ListingPreparation().AcceptPasv().AcceptData();
    ListingOverData().WaitForClientClose();
    // One second keeps the wait short, and it is the figure the error text below has to give.
    ftp.SetTimeOutConnect(1);
    LogIn();

    ftp.ListDirectory();
    ASSERT_TRUE(log.WaitFor("done OnListingDone success=0")) << Dump();
    EXPECT_THAT(TranscriptFrom(4),
                ElementsAre("error 28 the data connection to 127.0.0.1 port " +
                                std::to_string(stalled.Port()) + " was not made within 1 second",
                            "ready", "done OnListingDone success=0"));
    EXPECT_TRUE(ftp.FtpConnected());

    // Without clearing, the wait for "success=0" would be satisfied at once by the line of the
    // first listing.
    log.Clear();
    ftp.ListDirectory();
    ASSERT_TRUE(log.WaitFor("done OnListingDone success=0")) << Dump();
    // A refused connect ends with the system's reason and does not mention the time-out.
    EXPECT_THAT(log.Transcript(), ElementsAre("error 28 cannot connect to 127.0.0.1 port " +
                                                  std::to_string(refused) + ": Connection Refused",
                                              "ready", "done OnListingDone success=0"));

    // Cleared again so that the check for no errors covers only this third listing, which must
    // succeed after two failures.
    log.Clear();
    ASSERT_TRUE(List()) << Dump();
    EXPECT_THAT(ftp.ListingFiles(), ElementsAre("notes.txt"));
    EXPECT_THAT(log.Errors(), IsEmpty());
    EXPECT_THAT(server.Failures(), IsEmpty());
}

// Stop while the connect is under way gives it up; the server was asked nothing yet, so no ABOR goes out.
TEST_F(Passive, AbortWhileConnectingEndsTheOperationAtOnce) {
    // The connect stays pending here, which gives the test time to see the engine in stDataConnect
    // and to stop it there.
    test::StalledListener stalled;
    server.AcceptLogin();
    ListingPreparation().Expect("EPSV").Reply("229 Entering Extended Passive Mode (|||" +
                                              std::to_string(stalled.Port()) + "|)\r\n");
    // The next listing asks with EPSV again: the server accepted the command the first time, so
    // giving up the connect must not switch the session to PASV.
    ListingOverEpsv().WaitForClientClose();
    LogIn();
    ftp.ListDirectory();
    // The event loop has to run until this state is reached. An earlier Abort would hit PWD, TYPE
    // or EPSV instead of the connect.
    ASSERT_TRUE(test::PumpUntil([&] { return ftp.State() == TLumoFtp::stDataConnect; }, 5000)) << Dump();
    ftp.Abort();
    ASSERT_TRUE(log.WaitFor("done OnListingDone success=0")) << Dump();
    // A stop that was asked for ends with success=0 but is not reported as an error.
    EXPECT_THAT(log.Errors(), IsEmpty());
    // One success line is enough, as the aborted listing logged success=0.
    ASSERT_TRUE(List(1)) << Dump();
    EXPECT_THAT(SentAfterLogin(), Not(Contains("ABOR\r\n")));
    EXPECT_THAT(server.Failures(), IsEmpty());
}

TEST_F(Passive, DownloadAndUploadGoOverTheConnectionTheClientMade) {
    // The sizes are not multiples of a power-of-two block (4097 is 4096 + 1), so a lost or
    // repeated last partial block would show in the comparison.
    const std::string down = PatternBytes(70001, 3);
    const std::string up = PatternBytes(4097, 4);
    ASSERT_TRUE(WriteWholeFile(Local("up.bin"), up));
    // Each transfer opens its own data connection with its own EPSV. The download arrives in
    // uneven pieces, down to a single byte, so the file must not depend on how the data is cut up.
    server.AcceptLogin()
        .Expect("TYPE I")
        .Reply("200 Type set\r\n")
        .Expect("SIZE remote.bin")
        .Reply("213 70001\r\n")
        .AcceptEpsv()
        .AcceptData()
        .Expect("RETR remote.bin")
        .Reply("150 Opening (70001 bytes)\r\n")
        .SendDataInPieces(down, {1, 2048, 30000}, 5)
        .CloseData()
        .Reply("226 Done\r\n")
        .Expect("TYPE I")
        .Reply("200 Type set\r\n")
        .AcceptEpsv()
        .AcceptData()
        .Expect("STOR up.bin")
        .Pause(200) // data must wait for the answer to STOR, connection or not
        .Reply("150 Send it\r\n")
        .ReceiveDataUntilClose()
        .Reply("226 Stored\r\n")
        .Expect("QUIT")
        .Reply("221 Bye\r\n")
        .CloseControl();
    LogIn();
    ftp.SetLocalFile(Local("down.bin"));
    ftp.SetRemoteFile("remote.bin");
    ftp.RetrieveFile(false);
    ASSERT_TRUE(log.WaitFor("done OnFileReceived success=1")) << Dump();
    EXPECT_TRUE(SameBytes(ReadWholeFile(Local("down.bin")), down));
    // Agrees with the size the server gave for SIZE, and counts every byte of the pieces.
    EXPECT_EQ(ftp.BytesTransferred(), 70001);

    ftp.SetLocalFile(Local("up.bin"));
    ftp.SetRemoteFile("up.bin");
    ftp.StoreFile(false);
    ASSERT_TRUE(log.WaitFor("done OnFileStored success=1")) << Dump();
    ftp.Quit();
    ASSERT_TRUE(log.WaitFor("quit")) << Dump();
    // The uploaded bytes are compared only after the server's script has finished, so that all it
    // received is in.
    ASSERT_TRUE(server.WaitDone(10000));
    EXPECT_TRUE(SameBytes(server.DataReceived(), up));
    EXPECT_THAT(log.Errors(), IsEmpty());
    EXPECT_THAT(server.Failures(), IsEmpty());
}

// Over IPv6, PORT and PASV cannot name an address: EPRT in active mode, EPSV only in passive mode.
class OverIpv6 : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so server_, which is still null then,
        // is not used. The server is created only after this check, because it is given the
        // address ::1.
        if (!test::Ipv6LoopbackAvailable())
            GTEST_SKIP() << test::kNoIpv6Loopback;
        server_ = std::make_unique<FakeFtpServer>("::1");
    }
    // The ASSERTs in this helper leave only the helper itself, so the tests call it inside
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    void LogIn(bool passive) {
        server_->Start();
        ftp_.SetFtpServer("::1");
        ftp_.SetFtpPort(server_->Port());
        ftp_.SetUserName("anonymous");
        ftp_.SetUserPassword("guest@example.com");
        ftp_.SetPassive(passive);
        ASSERT_TRUE(ftp_.Login());
        ASSERT_TRUE(log_.WaitFor("done OnLoggedIn success=1")) << log_.Dump();
        // Shows that the control connection really runs over IPv6, on which the choice of EPRT and
        // EPSV depends.
        EXPECT_THAT(log_.InfoTexts(FtpInfo::ftpiConnected), ElementsAre("::1"));
    }
    // Unlike the helper of the same name in Passive, this one begins with the login, so it fits
    // only the first listing of a session.
    FakeFtpServer& ListingPreparation() {
        return server_->AcceptLogin()
            .Expect("PWD")
            .Reply("257 \"/\" is current\r\n")
            .Expect("TYPE A")
            .Reply("200 Type set\r\n");
    }
    FakeFtpServer& ListingOverData() {
        return server_->Expect("LIST")
            .Reply("150 Here it comes\r\n")
            .SendData(kFileLine)
            .CloseData()
            .Reply("226 Done\r\n");
    }

    // Declared first and so destroyed last: the server outlives the client that is connected to
    // it.
    std::unique_ptr<FakeFtpServer> server_;
    TLumoFtp ftp_;
    // Must stay below ftp_, since it is built from a reference to it and has to be destroyed
    // before it.
    test::FtpEventRecorder log_{ftp_};
};

// The roles are reversed here: the client listens, and the server makes the connection with
// ConnectData after LIST.
TEST_F(OverIpv6, ActiveModeAnnouncesTheListenerWithEprt) {
    ListingPreparation().AcceptEprt();
    server_->Expect("LIST")
        .Reply("150 Here it comes\r\n")
        .ConnectData()
        .SendData(kFileLine)
        .CloseData()
        .Reply("226 Done\r\n")
        .WaitForClientClose();
    ASSERT_NO_FATAL_FAILURE(LogIn(false));
    ftp_.ListDirectory();
    ASSERT_TRUE(log_.WaitFor("done OnListingDone success=1")) << log_.Dump();
    // The 2 is the protocol number for IPv6 in EPRT. Only the beginning is compared, because the
    // listener's port after it differs from run to run.
    EXPECT_THAT(log_.Sent(), Contains(StartsWith("EPRT |2|::1|")));
    EXPECT_THAT(log_.Sent(), Not(Contains(StartsWith("PORT"))));
    EXPECT_THAT(ftp_.ListingFiles(), ElementsAre("notes.txt"));
    EXPECT_THAT(server_->Failures(), IsEmpty());
}

TEST_F(OverIpv6, PassiveModeUsesEpsv) {
    // A reply to EPSV carries a port without an address, so it works over IPv6, with the control
    // connection's peer as the host.
    ListingPreparation().AcceptEpsv().AcceptData();
    ListingOverData().WaitForClientClose();
    ASSERT_NO_FATAL_FAILURE(LogIn(true));
    ftp_.ListDirectory();
    ASSERT_TRUE(log_.WaitFor("done OnListingDone success=1")) << log_.Dump();
    EXPECT_THAT(ftp_.ListingFiles(), ElementsAre("notes.txt"));
    EXPECT_THAT(server_->Failures(), IsEmpty());
}

TEST_F(OverIpv6, RefusedEpsvFailsTheListingWithoutPasv) {
    // Over IPv4 the same 502 would lead to PASV. Here the script expects MKD next, so a PASV would
    // fail both the script and the check of the sent commands.
    ListingPreparation()
        .Expect("EPSV")
        .Reply("502 No\r\n")
        .Expect("MKD next")
        .Reply("257 \"next\" created\r\n")
        .WaitForClientClose();
    ASSERT_NO_FATAL_FAILURE(LogIn(true));
    ftp_.ListDirectory();
    ASSERT_TRUE(log_.WaitFor("done OnListingDone success=0")) << log_.Dump();
    EXPECT_TRUE(log_.Has("error 28 the server refused EPSV, and PASV cannot name an IPv6 address"));
    EXPECT_THAT(log_.Sent(), Not(Contains("PASV\r\n")));
    // The refusal costs only the listing: the same session still carries out a command that needs
    // no data connection.
    ftp_.MakeDirectory("next");
    ASSERT_TRUE(log_.WaitFor("done OnDirectoryCreated success=1")) << log_.Dump();
    EXPECT_THAT(server_->Failures(), IsEmpty());
}

} // namespace
} // namespace lumo
