// Checks the test fixtures themselves with a plain blocking client, so engine tests can trust them.
#include "tests/support/blocking_ftp_client.h"
#include "tests/support/event_loop_wait.h"
#include "tests/support/fake_ftp_server.h"
#include "tests/support/ipv6_loopback.h"
#include "tests/support/pyftpd_server.h"
#include "tests/support/test_certificates.h"
#include "tests/support/vsftpd_server.h"

#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <openssl/x509_vfy.h>
#include <ostream>
#include <sys/socket.h>

namespace lumo::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing::StartsWith;

// Shorter than the fake server's default step time-out of 10 seconds, so a script stuck in a step
// shows as WaitDone() returning false before the step records its own time-out.
constexpr int kWaitMs = 5000;

TEST(FakeFtpServerTest, ReplySentInPiecesArrivesWhole) {
    const std::string greeting = "220-Welcome\r\n220 Ready\r\n";
    FakeFtpServer server;
    // The cuts send "2", "20-W", "elcome\r", "\n" and then the whole second line. So the reply
    // code, the CR LF pair and the two lines are each torn apart, and the client has to join the
    // pieces and read past the "220-" line to get the full reply.
    server.ReplyInPieces(greeting, {1, 5, 12, 13}, 20).Expect("USER ").Reply("331 Password\r\n");
    server.Start();

    BlockingFtpClient client;
    ASSERT_TRUE(client.Connect(server.Port())) << client.Error();
    EXPECT_EQ(client.ReadReply(), greeting);
    EXPECT_EQ(client.Command("USER bob"), "331 Password\r\n");
    ASSERT_TRUE(server.WaitDone(kWaitMs));
    EXPECT_THAT(server.Commands(), ElementsAre("USER bob"));
    EXPECT_THAT(server.Failures(), IsEmpty());
}

TEST(FakeFtpServerTest, MismatchIsRecordedAndTheScriptGoesOn) {
    FakeFtpServer server;
    // The mismatch comes at Expect, yet the 530 behind it is still sent. That is what lets the
    // client's Command() return instead of waiting for a reply.
    server.Greet().Expect("USER ").Reply("530 Not you\r\n");
    server.Start();

    BlockingFtpClient client;
    ASSERT_TRUE(client.Connect(server.Port())) << client.Error();
    EXPECT_THAT(client.ReadReply(), StartsWith("220 "));
    EXPECT_EQ(client.Command("PASS nope"), "530 Not you\r\n");
    ASSERT_TRUE(server.WaitDone(kWaitMs));
    ASSERT_THAT(server.Failures(), SizeIs(1));
    // The failure text names the step with its argument and quotes the line that came instead.
    EXPECT_THAT(server.Failures()[0], HasSubstr("Expect(\"USER \"): received \"PASS nope\""));
}

TEST(FakeFtpServerTest, LoginHelperPlaysGreetingUserPassSystFeat) {
    FakeFtpServer server;
    // WaitForClientClose() takes in the QUIT without a step of its own, which is how it still ends
    // up in Commands().
    server.AcceptLogin("alice").WaitForClientClose();
    server.Start();

    BlockingFtpClient client;
    ASSERT_TRUE(client.Connect(server.Port())) << client.Error();
    EXPECT_THAT(client.ReadReply(), StartsWith("220 "));
    EXPECT_THAT(client.Login("alice", "secret"), StartsWith("230 "));
    EXPECT_THAT(client.Command("SYST"), StartsWith("215 UNIX"));
    EXPECT_THAT(client.Command("FEAT"), StartsWith("502 "));
    // Sent without waiting for an answer, because the script has no reply to QUIT.
    ASSERT_TRUE(client.Send("QUIT\r\n"));
    client.Close();
    ASSERT_TRUE(server.WaitDone(kWaitMs));
    EXPECT_THAT(server.Commands(), ElementsAre("USER alice", "PASS secret", "SYST", "FEAT", "QUIT"));
    EXPECT_THAT(server.Failures(), IsEmpty());
}

TEST(FakeFtpServerTest, SilentClientTimesOutTheStep) {
    FakeFtpServer server;
    // Has to be set before Start(), and stays far below kWaitMs so that the step gives up while
    // WaitDone() is still waiting.
    server.SetStepTimeout(200);
    server.Greet().Expect("USER ").Reply("331 never sent\r\n");
    server.Start();

    BlockingFtpClient client;
    ASSERT_TRUE(client.Connect(server.Port())) << client.Error();
    ASSERT_TRUE(server.WaitDone(kWaitMs));
    // One failure and no more: the time-out ends the script, so the 331 behind it is not played.
    ASSERT_THAT(server.Failures(), SizeIs(1));
    EXPECT_THAT(server.Failures()[0], HasSubstr("nothing received"));
}

TEST(FakeFtpServerTest, AbortSequenceIsStrippedFromTheCommandButKeptRaw) {
    FakeFtpServer server;
    server.Greet().Expect("ABOR").Reply("226 Aborted\r\n").Expect("NOOP").Reply("200 OK\r\n");
    server.Start();

    BlockingFtpClient client;
    ASSERT_TRUE(client.Connect(server.Port())) << client.Error();
    client.ReadReply();
    ASSERT_TRUE(client.Send("\xff\xf4"));
    // TCP marks just the last byte of an urgent send, so 0xf2 arrives as urgent data while the
    // 0xff before it travels in the normal stream. That is why UrgentBytes() below holds a single
    // byte.
    ASSERT_TRUE(client.Send("\xff\xf2", MSG_OOB));
    ASSERT_TRUE(client.Send("ABOR\r\n"));
    // Comes after the line end of ABOR, so it stands in front of the next command. NOOP must then
    // be read clean although two Telnet bytes precede it.
    ASSERT_TRUE(client.Send("\xff\xf2"));
    EXPECT_EQ(client.ReadReply(), "226 Aborted\r\n");
    EXPECT_EQ(client.Command("NOOP"), "200 OK\r\n");
    ASSERT_TRUE(server.WaitDone(kWaitMs));
    EXPECT_THAT(server.Commands(), ElementsAre("ABOR", "NOOP"));
    // The literal is split before ABOR because a hex escape takes every hex digit that follows: in
    // "\xf2ABOR" the A and B would become part of the number. The N of NOOP is no hex digit, so
    // that escape needs no split.
    EXPECT_EQ(server.RawControlBytes(), "\xff\xf4\xff\xf2"
                                        "ABOR\r\n\xff\xf2NOOP\r\n");
    EXPECT_EQ(server.UrgentBytes(), "\xf2");
    EXPECT_THAT(server.Failures(), IsEmpty());
}

// One way for the server to end the control connection, and what the client should make of it.
// `end` only adds a step to a script; the ending itself happens when the server plays it.
struct EndingCase {
    const char* name;
    std::function<void(FakeFtpServer&)> end;
    BlockingFtpClient::Ending expected;
};
// GoogleTest finds this overload by argument-dependent lookup and uses it to print the parameter
// in its messages; without it they would show the raw bytes of the struct. The same goes for the
// other PrintTo functions below.
void PrintTo(const EndingCase& c, std::ostream* out) {
    *out << c.name;
}

class ControlEndingTest : public ::testing::TestWithParam<EndingCase> {};

TEST_P(ControlEndingTest, ClientSeesTheEnding) {
    // The server ends the connection only after the client's first command: a reset that came before the
    // client saw its connection complete would fail the connect instead.
    FakeFtpServer server;
    server.Greet().Expect("NOOP");
    // Has to come before Start(), since a step added later is recorded as a failure.
    GetParam().end(server);
    server.Start();

    BlockingFtpClient client;
    ASSERT_TRUE(client.Connect(server.Port())) << client.Error();
    ASSERT_TRUE(client.Send("NOOP\r\n"));
    // Once the script is done the close or reset has been played, so the client is checked against
    // an ending that has already happened on the server's side.
    ASSERT_TRUE(server.WaitDone(kWaitMs));
    EXPECT_EQ(client.WaitForControlEnd(), GetParam().expected);
    EXPECT_THAT(server.Failures(), IsEmpty());
}

// The last argument turns each case's name into the suffix of its test. GoogleTest wants these
// suffixes unique, not empty and made of plain letters and digits, which is a rule for the name of
// any new case.
INSTANTIATE_TEST_SUITE_P(Endings, ControlEndingTest,
                         ::testing::Values(EndingCase{"Close", [](FakeFtpServer& s) { s.CloseControl(); },
                                                      BlockingFtpClient::Ending::Closed},
                                           EndingCase{"Reset", [](FakeFtpServer& s) { s.ResetControl(); },
                                                      BlockingFtpClient::Ending::Reset}),
                         [](const auto& row) { return std::string(row.param.name); });

struct DataPeerCase {
    const char* name;
    std::string localAddress; // empty: ConnectData()
};
void PrintTo(const DataPeerCase& c, std::ostream* out) {
    *out << c.name;
}

class FakeDataConnectionTest : public ::testing::TestWithParam<DataPeerCase> {};

// Runs a whole active-mode listing: the client opens a listener, names it in PORT, and the server
// connects to it after the 150. The foreign case differs only in the local address the server
// connects from.
TEST_P(FakeDataConnectionTest, ConnectsToThePortOfTheClientFromTheChosenAddress) {
    const std::string listing = "-rw-r--r-- 1 ftp ftp 5 Jan 01 00:00 a.txt\r\n";
    FakeFtpServer server;
    server.Greet().AcceptPort().Expect("LIST").Reply("150 Here it comes\r\n");
    if (GetParam().localAddress.empty())
        server.ConnectData();
    else
        server.ConnectDataFrom(GetParam().localAddress);
    // The listing goes out as "-rw", "-r--r--" and the rest, 10 ms apart. The data connection is
    // closed before the 226, and that close is what ends ReadDataUntilClose() on the client's
    // side.
    server.SendDataInPieces(listing, {3, 10}, 10).CloseData().Reply("226 Done\r\n");
    server.Start();

    BlockingFtpClient client;
    ASSERT_TRUE(client.Connect(server.Port())) << client.Error();
    client.ReadReply();
    // OpenDataPort() returns the PORT command to send, so the listener it names is open before the
    // server learns of it.
    EXPECT_THAT(client.Command(client.OpenDataPort()), StartsWith("200 "));
    EXPECT_THAT(client.Command("LIST"), StartsWith("150 "));
    ASSERT_TRUE(client.AcceptData()) << client.Error();
    EXPECT_EQ(client.ReadDataUntilClose(), listing);
    EXPECT_EQ(client.ReadReply(), "226 Done\r\n");
    // Proves that the foreign case really came from the other address; a server that ignored the
    // chosen address would pass every check above.
    EXPECT_EQ(client.DataPeerAddress(),
              GetParam().localAddress.empty() ? "127.0.0.1" : GetParam().localAddress);
    ASSERT_TRUE(server.WaitDone(kWaitMs));
    EXPECT_THAT(server.Failures(), IsEmpty());
}

// Linux treats the whole 127 network as loopback, so the foreign peer's address can be used
// without setting up an interface.
INSTANTIATE_TEST_SUITE_P(Peers, FakeDataConnectionTest,
                         ::testing::Values(DataPeerCase{"ControlPeer", ""},
                                           DataPeerCase{"ForeignPeer", "127.0.0.2"}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(FakeFtpServerTest, ReceivesUploadUntilTheClientCloses) {
    // Large enough that one read is unlikely to take it all in, so the server has to collect the
    // upload over several.
    const std::string upload(100000, 'u');
    FakeFtpServer server;
    server.Greet().AcceptPort().Expect("STOR up.bin").Reply("150 Send it\r\n");
    server.ConnectData().ReceiveDataUntilClose().Reply("226 Stored\r\n");
    server.Start();

    BlockingFtpClient client;
    ASSERT_TRUE(client.Connect(server.Port())) << client.Error();
    client.ReadReply();
    client.Command(client.OpenDataPort());
    EXPECT_THAT(client.Command("STOR up.bin"), StartsWith("150 "));
    ASSERT_TRUE(client.AcceptData()) << client.Error();
    ASSERT_TRUE(client.SendData(upload)) << client.Error();
    // The close is the only end mark an upload has here. Without it ReceiveDataUntilClose() would
    // wait for its time-out and the script would end before the 226.
    client.CloseData();
    EXPECT_EQ(client.ReadReply(), "226 Stored\r\n");
    ASSERT_TRUE(server.WaitDone(kWaitMs));
    EXPECT_EQ(server.DataReceived(), upload);
    EXPECT_THAT(server.Failures(), IsEmpty());
}

TEST(FakeFtpServerTest, RefusesToConnectToANonLoopbackPortAddress) {
    FakeFtpServer server;
    server.Greet().AcceptPort().ConnectData();
    server.Start();

    BlockingFtpClient client;
    ASSERT_TRUE(client.Connect(server.Port())) << client.Error();
    client.ReadReply();
    // The last two numbers give the port, 1 * 256 + 0 = 256, and the first four an address off the
    // machine. The script has to refuse it, so that a wrong PORT from an engine cannot make a test
    // connect to another host.
    client.Command("PORT 10,0,0,7,1,0");
    ASSERT_TRUE(server.WaitDone(kWaitMs));
    ASSERT_THAT(server.Failures(), SizeIs(1));
    EXPECT_THAT(server.Failures()[0], HasSubstr("not a loopback address"));
}

TEST(FakeFtpServerTest, ReportsCutsOutsideTheText) {
    FakeFtpServer server;
    // Both offsets lie within the 8 bytes of the text; what breaks the rule is their order, as 3
    // follows 5. The client reads no reply, since the test is only about the recorded failure.
    server.ReplyInPieces("220 Hi\r\n", {5, 3}, 0);
    server.Start();

    BlockingFtpClient client;
    ASSERT_TRUE(client.Connect(server.Port())) << client.Error();
    ASSERT_TRUE(server.WaitDone(kWaitMs));
    ASSERT_THAT(server.Failures(), SizeIs(1));
    EXPECT_THAT(server.Failures()[0], HasSubstr("cut offsets"));
}

TEST(FakeFtpServerTest, ReportsStepsAddedAfterStart) {
    FakeFtpServer server;
    server.Greet();
    server.Start();
    // Too late to be played as part of the script: the server reports it as a failure, while the
    // greeting added before Start() still goes out.
    server.Reply("500 Too late\r\n");

    BlockingFtpClient client;
    ASSERT_TRUE(client.Connect(server.Port())) << client.Error();
    EXPECT_THAT(client.ReadReply(), StartsWith("220 "));
    ASSERT_TRUE(server.WaitDone(kWaitMs));
    ASSERT_THAT(server.Failures(), SizeIs(1));
    EXPECT_THAT(server.Failures()[0], HasSubstr("added after Start()"));
}

TEST(PumpUntilTest, ReturnsOnceAnEventMadeTheConditionTrue) {
    bool fired = false;
    // The timer can fire only if PumpUntil() runs the event loop while it waits; a wait that
    // merely slept would never see the flag change.
    QTimer::singleShot(20, [&] { fired = true; });
    EXPECT_TRUE(PumpUntil([&] { return fired; }, kWaitMs));
}

TEST(PumpUntilTest, GivesUpAtTheTimeOut) {
    // The condition never turns true, so only the 50 ms limit can end the wait.
    EXPECT_FALSE(PumpUntil([] { return false; }, 50));
}

// Real servers.

struct RealServerCase {
    const char* name;
    // A factory rather than a server, because the cases are made once when the tests are
    // registered, while each test needs a fresh server of its own.
    std::function<std::unique_ptr<RealFtpServer>()> make;
};
void PrintTo(const RealServerCase& c, std::ostream* out) {
    *out << c.name;
}

// Gives every test a newly started server and a client that is connected and has read the greeting
// but has not logged in, so a test can choose its own login.
class RealFtpServerTest : public ::testing::TestWithParam<RealServerCase> {
protected:
    void SetUp() override {
        server_ = GetParam().make();
        std::string error;
        // A fatal failure in SetUp() keeps GoogleTest from running the test body, so the tests may
        // rely on a running server and an open connection.
        ASSERT_TRUE(server_->Start(&error)) << error;
        ASSERT_TRUE(client_.Connect(server_->Port())) << client_.Error();
        ASSERT_THAT(client_.ReadReply(), StartsWith("220 "));
    }

    void WriteRootFile(const std::string& name, const std::string& bytes) {
        // The temporary stream is closed at the end of the statement, so the file is complete on
        // disk before the next command can list it. A failed write is not reported here; it shows
        // when a test misses the file.
        std::ofstream(server_->RootDir() + "/" + name, std::ios::binary) << bytes;
    }

    // Declared before the client and so destroyed after it: the client's connections are gone by
    // the time the server stops.
    std::unique_ptr<RealFtpServer> server_;
    BlockingFtpClient client_;
};

TEST_P(RealFtpServerTest, AnonymousLoginListsTheRootOverPort) {
    WriteRootFile("hello.txt", "hello");
    EXPECT_THAT(client_.Login("anonymous", server_->AnonymousPassword()), StartsWith("230"));
    EXPECT_THAT(client_.Command("SYST"), StartsWith("215 UNIX"));
    EXPECT_THAT(client_.Command("PWD"), HasSubstr("\"" + server_->LoginDirectory() + "\""));
    EXPECT_THAT(client_.Command("TYPE A"), StartsWith("200"));
    EXPECT_THAT(client_.Command(client_.OpenDataPort()), StartsWith("200"));
    // Only the first digit is checked, because servers may announce a transfer with either 125 or
    // 150.
    EXPECT_THAT(client_.Command("LIST"), StartsWith("1"));
    // A connection the server made earlier waits in the listener's queue until it is taken here,
    // so it does not matter whether the server connected before or after its reply.
    ASSERT_TRUE(client_.AcceptData()) << client_.Error();
    EXPECT_THAT(client_.ReadDataUntilClose(), HasSubstr("hello.txt\r\n"));
    EXPECT_THAT(client_.ReadReply(), StartsWith("226"));
}

// Checks each change twice, by the server's reply and by looking into the root folder on disk, so
// a server that answers well but changes nothing would be caught.
TEST_P(RealFtpServerTest, AnonymousMayUploadMakeRenameAndDeleteInTheRoot) {
    ASSERT_THAT(client_.Login("anonymous", server_->AnonymousPassword()), StartsWith("230"));
    EXPECT_THAT(client_.Command("TYPE I"), StartsWith("200"));
    EXPECT_THAT(client_.Command(client_.OpenDataPort()), StartsWith("200"));
    EXPECT_THAT(client_.Command("STOR up.bin"), StartsWith("1"));
    ASSERT_TRUE(client_.AcceptData()) << client_.Error();
    ASSERT_TRUE(client_.SendData("uploaded"));
    client_.CloseData();
    EXPECT_THAT(client_.ReadReply(), StartsWith("226"));
    // Opened only after the 226, when the server has finished with the file; reading it earlier
    // could find part of the upload.
    std::ifstream stored(server_->RootDir() + "/up.bin", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stored), {}), "uploaded");

    EXPECT_THAT(client_.Command("MKD made"), StartsWith("257"));
    EXPECT_TRUE(std::filesystem::is_directory(server_->RootDir() + "/made"));
    // 350 means that the server holds the old name and waits for the new one, so RNTO has to be
    // the very next command.
    EXPECT_THAT(client_.Command("RNFR up.bin"), StartsWith("350"));
    EXPECT_THAT(client_.Command("RNTO renamed.bin"), StartsWith("250"));
    EXPECT_TRUE(std::filesystem::exists(server_->RootDir() + "/renamed.bin"));
    EXPECT_THAT(client_.Command("DELE renamed.bin"), StartsWith("250"));
    EXPECT_FALSE(std::filesystem::exists(server_->RootDir() + "/renamed.bin"));
}

TEST_P(RealFtpServerTest, WrongAnonymousPasswordIsRefusedOnlyByVsftpd) {
    const std::string reply = client_.Login("anonymous", "not-the-token");
    // The name is made a std::string first, since comparing two char pointers would compare
    // addresses instead of text. Vsftpd expects the password from AnonymousPassword(), while
    // PyFtpd lets an anonymous user in with any.
    EXPECT_THAT(reply, StartsWith(std::string(GetParam().name) == "Vsftpd" ? "530" : "230"));
}

TEST_P(RealFtpServerTest, StoppingEndsOpenSessionsAndFreesThePort) {
    ASSERT_THAT(client_.Login("anonymous", server_->AnonymousPassword()), StartsWith("230"));
    // Kept aside because the server object is gone after reset(), and its port is needed for the
    // last check.
    const uint16_t port = server_->Port();
    server_.reset();
    // A close and a reset are both accepted; the only thing ruled out is a session still open
    // after the server stopped.
    EXPECT_NE(client_.WaitForControlEnd(), BlockingFtpClient::Ending::None);
    BlockingFtpClient late;
    EXPECT_FALSE(late.Connect(port));
}

INSTANTIATE_TEST_SUITE_P(
    Servers, RealFtpServerTest,
    ::testing::Values(RealServerCase{"PyFtpd", [] { return std::make_unique<PyFtpdServer>(); }},
                      RealServerCase{"Vsftpd", [] { return std::make_unique<VsftpdServer>(); }}),
    [](const auto& row) { return std::string(row.param.name); });

// Runs for both servers although it stands below the instantiation: GoogleTest joins tests and
// instantiations after all of them are registered. These servers are made without TLS options, so
// AUTH is answered with a 5xx and the login goes on over the same connection.
TEST_P(RealFtpServerTest, AuthTlsIsRefusedAndTheSessionGoesOnInClear) {
    EXPECT_THAT(client_.Command("AUTH TLS"), StartsWith("5"));
    EXPECT_THAT(client_.Login("anonymous", server_->AnonymousPassword()), StartsWith("230"));
}

struct PassiveCase {
    const char* name;
    const char* command;
};
// Shares the set-up of RealFtpServerTest but not its tests. GoogleTest ties a TEST_P to the suite
// it names, so this one needs an instantiation of its own.
class PassiveModeTest : public RealFtpServerTest {
protected:
    // Opens the passive data connection and checks where the server's reply points.
    void EnterPassive(const char* command) {
        const std::string reply = client_.Command(command);
        const auto target = BlockingFtpClient::ParsePassiveReply(reply);
        ASSERT_TRUE(target) << reply;
        // A PASV reply carries an address and a port, an EPSV reply only a port; for the latter
        // the address is empty and there is nothing to compare.
        if (!target->address.empty()) {
            EXPECT_EQ(target->address, "127.0.0.1") << "the passive address is the control connection's";
        }
        std::string error;
        // Tried before the real connection, while the port is surely still open. A server may stop
        // listening once its client has arrived, and then this attempt would fail for the wrong
        // reason.
        EXPECT_FALSE(ConnectTo("127.0.0.2", target->port, "", 1000, -1, &error).Valid())
            << "the passive port listens on loopback's own address only";
        ASSERT_TRUE(client_.ConnectPassive(reply)) << client_.Error();
        EXPECT_EQ(client_.DataPeerAddress(), "127.0.0.1");
    }
};

TEST_P(PassiveModeTest, ListsAndStoresOverPasvAndEpsv) {
    WriteRootFile("hello.txt", "hello");
    ASSERT_THAT(client_.Login("anonymous", server_->AnonymousPassword()), StartsWith("230"));
    for (const PassiveCase& mode : {PassiveCase{"Pasv", "PASV"}, PassiveCase{"Epsv", "EPSV"}}) {
        // Adds the mode to every failure message of the round; without it a failure in the loop
        // would not tell which command it belongs to.
        SCOPED_TRACE(mode.name);
        EXPECT_THAT(client_.Command("TYPE A"), StartsWith("200"));
        EnterPassive(mode.command);
        EXPECT_THAT(client_.Command("LIST"), StartsWith("1"));
        EXPECT_THAT(client_.ReadDataUntilClose(), HasSubstr("hello.txt\r\n"));
        EXPECT_THAT(client_.ReadReply(), StartsWith("226"));

        EXPECT_THAT(client_.Command("TYPE I"), StartsWith("200"));
        // Each transfer uses up its data connection, so the upload needs a passive command of its
        // own.
        EnterPassive(mode.command);
        // Gives "up-Pasv.bin" and "up-Epsv.bin", so the size check of the second round cannot be
        // met by the file of the first.
        const std::string name = std::string("up-") + mode.name + ".bin";
        EXPECT_THAT(client_.Command("STOR " + name), StartsWith("1"));
        ASSERT_TRUE(client_.SendData(std::string(100000, 'p'))) << client_.Error();
        client_.CloseData();
        EXPECT_THAT(client_.ReadReply(), StartsWith("226"));
        EXPECT_EQ(std::filesystem::file_size(server_->RootDir() + "/" + name), 100000u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Servers, PassiveModeTest,
    ::testing::Values(RealServerCase{"PyFtpd", [] { return std::make_unique<PyFtpdServer>(); }},
                      RealServerCase{"Vsftpd", [] { return std::make_unique<VsftpdServer>(); }}),
    [](const auto& row) { return std::string(row.param.name); });

// On ::1, for the machines that have it.

class Ipv6ServerTest : public ::testing::TestWithParam<RealServerCase> {
protected:
    // Unlike the IPv4 fixture this one also logs in and creates a file, so its tests start in a
    // session ready for transfers. GTEST_SKIP() leaves SetUp() at once and the body is not run
    // either.
    void SetUp() override {
        if (!Ipv6LoopbackAvailable())
            GTEST_SKIP() << kNoIpv6Loopback;
        server_ = GetParam().make();
        // Guards against a case whose factory forgot the IPv6 options: such a server would run on
        // IPv4 and the tests would prove nothing.
        ASSERT_EQ(server_->Address(), "::1");
        std::string error;
        ASSERT_TRUE(server_->Start(&error)) << error;
        ASSERT_TRUE(client_.Connect("::1", server_->Port())) << client_.Error();
        ASSERT_THAT(client_.ReadReply(), StartsWith("220 "));
        std::ofstream(server_->RootDir() + "/six.txt") << "six";
        ASSERT_THAT(client_.Login("anonymous", server_->AnonymousPassword()), StartsWith("230"));
    }

    std::unique_ptr<RealFtpServer> server_;
    BlockingFtpClient client_;
};

TEST_P(Ipv6ServerTest, ListsOverEpsvAndEprt) {
    EXPECT_THAT(client_.Command("PWD"), HasSubstr("\"" + server_->LoginDirectory() + "\""));
    const std::string epsv = client_.Command("EPSV");
    // The reply names only a port, so the client has to take the address from the control
    // connection; the peer check below confirms that it did.
    ASSERT_TRUE(client_.ConnectPassive(epsv)) << epsv << client_.Error();
    EXPECT_EQ(client_.DataPeerAddress(), "::1");
    EXPECT_THAT(client_.Command("LIST"), StartsWith("1"));
    EXPECT_THAT(client_.ReadDataUntilClose(), HasSubstr("six.txt\r\n"));
    EXPECT_THAT(client_.ReadReply(), StartsWith("226"));

    const std::string eprt = client_.OpenExtendedDataPort();
    // The 2 is EPRT's number for IPv6. With a listener on port 50000 the whole command would be
    // "EPRT |2|::1|50000|".
    EXPECT_THAT(eprt, StartsWith("EPRT |2|::1|"));
    EXPECT_THAT(client_.Command(eprt), StartsWith("200"));
    EXPECT_THAT(client_.Command("RETR six.txt"), StartsWith("1"));
    ASSERT_TRUE(client_.AcceptData()) << client_.Error();
    EXPECT_EQ(client_.DataPeerAddress(), "::1");
    EXPECT_EQ(client_.ReadDataUntilClose(), "six");
    EXPECT_THAT(client_.ReadReply(), StartsWith("226"));
}

// Changes only the address and leaves every other option at its default.
FtpServerOptions OnIpv6() {
    FtpServerOptions options;
    options.address = "::1";
    return options;
}

INSTANTIATE_TEST_SUITE_P(
    Servers, Ipv6ServerTest,
    ::testing::Values(RealServerCase{"PyFtpd", [] { return std::make_unique<PyFtpdServer>(OnIpv6()); }},
                      RealServerCase{"Vsftpd", [] { return std::make_unique<VsftpdServer>(OnIpv6()); }}),
    [](const auto& row) { return std::string(row.param.name); });

// With TLS.

enum class ServerKind { PyFtpd, Vsftpd };

// Takes the options by value, so a caller that passes a variable keeps its own copy. TlsServerTest
// relies on this when it reads the certificate's path from its options afterwards.
std::unique_ptr<RealFtpServer> MakeServer(ServerKind kind, FtpServerOptions options) {
    if (kind == ServerKind::PyFtpd)
        return std::make_unique<PyFtpdServer>(std::move(options));
    return std::make_unique<VsftpdServer>(std::move(options));
}

// One authority and its certificates for every TLS case: making them costs openssl runs.
class TlsFixtureTest {
protected:
    // Creates the certificates on the first call and returns at once on later ones. FAIL() only
    // leaves this function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop as well.
    static void SetUpCertificates() {
        if (certificates_)
            return;
        certificates_ = std::make_unique<TestCertificates>();
        std::string error;
        if (!certificates_->Create(&error)) {
            // Forgets the unfinished set, so the next test tries again instead of taking it for a
            // complete one.
            certificates_.reset();
            FAIL() << error;
        }
    }
    // Static in the common base, so TlsServerTest and TlsRequiredTest use the same set.
    static std::unique_ptr<TestCertificates> certificates_;
};
std::unique_ptr<TestCertificates> TlsFixtureTest::certificates_;

struct TlsCase {
    const char* name;
    ServerKind kind;
    ServerCertificate certificate;
    const char* address;
    // What the client's OpenSSL should report about the certificate. A bad result does not fail
    // the handshake: LogInOverTls() expects StartTls() to succeed in every case, and the code is
    // compared afterwards.
    long verifyResult;
};
void PrintTo(const TlsCase& c, std::ostream* out) {
    *out << c.name;
}

class TlsServerTest : public ::testing::TestWithParam<TlsCase>, protected TlsFixtureTest {
protected:
    void SetUp() override {
        // Asked before the certificates are made, so a skipped case does not pay for them.
        if (std::string(GetParam().address) == "::1" && !Ipv6LoopbackAvailable())
            GTEST_SKIP() << kNoIpv6Loopback;
        ASSERT_NO_FATAL_FAILURE(SetUpCertificates());
        FtpServerOptions options;
        options.address = GetParam().address;
        options.tls = TlsWith(*certificates_, GetParam().certificate);
        server_ = MakeServer(GetParam().kind, options);
        // Remembers which file the server was given, so that a test can compare it with the
        // certificate the client was shown.
        certificateFile_ = options.tls->certificateFile;
        std::string error;
        ASSERT_TRUE(server_->Start(&error)) << error;
        ASSERT_TRUE(server_->OffersTls());
        ASSERT_TRUE(client_.Connect(server_->Address(), server_->Port())) << client_.Error();
        ASSERT_THAT(client_.ReadReply(), StartsWith("220 "));
    }

    // AUTH TLS, the handshake, the login and the data channel's protection.
    void LogInOverTls() {
        // The 234 is the last reply in clear; the handshake follows on the same connection, and
        // everything after it, the password included, is encrypted. The ASSERTs leave only this
        // helper, so tests call it inside ASSERT_NO_FATAL_FAILURE.
        ASSERT_THAT(client_.Command("AUTH TLS"), StartsWith("234"));
        ASSERT_TRUE(client_.StartTls(certificates_->CaFile())) << client_.Error();
        // pyftpdlib's user with a password of her own, the login TLS is there to protect.
        const bool alice = GetParam().kind == ServerKind::PyFtpd;
        ASSERT_THAT(
            client_.Login(alice ? "alice" : "anonymous", alice ? "secret" : server_->AnonymousPassword()),
            StartsWith("230"));
        // PBSZ has to come before PROT, even though its size is always 0 over TLS. From PROT P on,
        // each data connection needs a handshake of its own.
        ASSERT_THAT(client_.Command("PBSZ 0"), StartsWith("200"));
        ASSERT_THAT(client_.Command("PROT P"), StartsWith("200"));
    }

    std::unique_ptr<RealFtpServer> server_;
    std::string certificateFile_;
    BlockingFtpClient client_;
};

TEST_P(TlsServerTest, PresentsTheChosenCertificate) {
    ASSERT_NO_FATAL_FAILURE(LogInOverTls());
    EXPECT_EQ(client_.TlsVerifyResult(), GetParam().verifyResult)
        << X509_verify_cert_error_string(client_.TlsVerifyResult());
    std::string fingerprint, error;
    ASSERT_TRUE(certificates_->Fingerprint(certificateFile_, &fingerprint, &error)) << error;
    // The verify result alone would be the same for any certificate of the same kind; the
    // fingerprint shows that it is exactly the chosen one.
    EXPECT_EQ(client_.TlsPeerFingerprint(), fingerprint);
}

// Passive listing and active upload, each data connection resuming the control connection's session.
TEST_P(TlsServerTest, DataConnectionsAreTlsBothWays) {
    std::ofstream(server_->RootDir() + "/secret.txt") << "classified";
    ASSERT_NO_FATAL_FAILURE(LogInOverTls());

    const std::string epsv = client_.Command("EPSV");
    ASSERT_TRUE(client_.ConnectPassive(epsv)) << epsv << client_.Error();
    // Sent without reading the reply, which is fetched after the handshake. A server may hold back
    // its 1xx until the data connection is secured, and waiting for it first would then block both
    // sides.
    ASSERT_TRUE(client_.Send("LIST\r\n"));
    ASSERT_TRUE(client_.StartDataTls(true)) << client_.Error();
    // Shows that the session was really resumed, since a full handshake would also have let
    // StartDataTls() succeed.
    EXPECT_TRUE(client_.DataSessionReused());
    EXPECT_THAT(client_.ReadReply(), StartsWith("1"));
    EXPECT_THAT(client_.ReadDataUntilClose(), HasSubstr("secret.txt\r\n"));
    EXPECT_THAT(client_.ReadReply(), StartsWith("226"));

    EXPECT_THAT(client_.Command("TYPE I"), StartsWith("200"));
    EXPECT_THAT(client_.Command(client_.OpenExtendedDataPort()), StartsWith("200"));
    ASSERT_TRUE(client_.Send("STOR up.bin\r\n"));
    ASSERT_TRUE(client_.AcceptData()) << client_.Error();
    // This time the server opened the TCP connection, but the TLS part is started by the same call
    // as in the passive transfer.
    ASSERT_TRUE(client_.StartDataTls(true)) << client_.Error();
    EXPECT_THAT(client_.ReadReply(), StartsWith("1"));
    // A TLS record carries at most 16384 bytes, so 70000 bytes need at least five of them and the
    // server has to put the file together from several.
    ASSERT_TRUE(client_.SendData(std::string(70000, 't'))) << client_.Error();
    client_.CloseData();
    EXPECT_THAT(client_.ReadReply(), StartsWith("226"));
    EXPECT_EQ(std::filesystem::file_size(server_->RootDir() + "/up.bin"), 70000u);
}

// The expected result depends on the certificate and not on the server: each kind gives the same
// code for PyFtpd and Vsftpd. The signed certificate has to hold for both loopback addresses, as
// the IPv6 cases expect X509_V_OK too.
INSTANTIATE_TEST_SUITE_P(
    Certificates, TlsServerTest,
    ::testing::Values(TlsCase{"PyFtpdSigned", ServerKind::PyFtpd, ServerCertificate::SignedByAuthority,
                              "127.0.0.1", X509_V_OK},
                      TlsCase{"PyFtpdSelfSigned", ServerKind::PyFtpd, ServerCertificate::SelfSigned,
                              "127.0.0.1", X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT},
                      TlsCase{"PyFtpdWrongName", ServerKind::PyFtpd, ServerCertificate::WrongName,
                              "127.0.0.1", X509_V_ERR_IP_ADDRESS_MISMATCH},
                      TlsCase{"PyFtpdSignedOnIpv6", ServerKind::PyFtpd, ServerCertificate::SignedByAuthority,
                              "::1", X509_V_OK},
                      TlsCase{"VsftpdSigned", ServerKind::Vsftpd, ServerCertificate::SignedByAuthority,
                              "127.0.0.1", X509_V_OK},
                      TlsCase{"VsftpdSelfSigned", ServerKind::Vsftpd, ServerCertificate::SelfSigned,
                              "127.0.0.1", X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT},
                      TlsCase{"VsftpdWrongName", ServerKind::Vsftpd, ServerCertificate::WrongName,
                              "127.0.0.1", X509_V_ERR_IP_ADDRESS_MISMATCH},
                      TlsCase{"VsftpdSignedOnIpv6", ServerKind::Vsftpd, ServerCertificate::SignedByAuthority,
                              "::1", X509_V_OK}),
    [](const auto& row) { return std::string(row.param.name); });

// The counterpart of the resumed transfers above: the same steps, but with a new TLS session on
// the data connection, which vsftpd does not accept.
TEST(VsftpdTlsTest, DataConnectionWithoutSessionReuseIsRefused) {
    TestCertificates certificates;
    std::string error;
    ASSERT_TRUE(certificates.Create(&error)) << error;
    FtpServerOptions options;
    options.tls = TlsWith(certificates, ServerCertificate::SignedByAuthority);
    VsftpdServer server(options);
    ASSERT_TRUE(server.Start(&error)) << error;
    BlockingFtpClient client;
    ASSERT_TRUE(client.Connect(server.Port())) << client.Error();
    client.ReadReply();
    ASSERT_THAT(client.Command("AUTH TLS"), StartsWith("234"));
    ASSERT_TRUE(client.StartTls(certificates.CaFile())) << client.Error();
    ASSERT_THAT(client.Login("anonymous", server.AnonymousPassword()), StartsWith("230"));
    client.Command("PBSZ 0");
    client.Command("PROT P");

    const std::string epsv = client.Command("EPSV");
    ASSERT_TRUE(client.ConnectPassive(epsv)) << epsv << client.Error();
    ASSERT_TRUE(client.Send("LIST\r\n"));
    client.StartDataTls(false); // the handshake may finish before the server looks at the session
    EXPECT_FALSE(client.DataSessionReused());
    // One LIST gets two replies here: the 150 that announces the transfer, and the refusal that is
    // read after the data connection is closed.
    EXPECT_THAT(client.ReadReply(), StartsWith("150"));
    // The refusal follows once the client let go of the connection it was refused on.
    client.CloseData();
    const std::string reply = client.ReadReply();
    EXPECT_THAT(reply, StartsWith("522"));
    EXPECT_THAT(reply, HasSubstr("session reuse required"));
    EXPECT_NE(client.WaitForControlEnd(), BlockingFtpClient::Ending::None) << "vsftpd ends the session too";
}

struct RequiredCase {
    const char* name;
    ServerKind kind;
};
void PrintTo(const RequiredCase& c, std::ostream* out) {
    *out << c.name;
}

class TlsRequiredTest : public ::testing::TestWithParam<RequiredCase>, protected TlsFixtureTest {};

TEST_P(TlsRequiredTest, NothingGoesInClear) {
    ASSERT_NO_FATAL_FAILURE(SetUpCertificates());
    FtpServerOptions options;
    // The last argument makes TLS a must instead of an offer, which is what both clients below run
    // into.
    options.tls = TlsWith(*certificates_, ServerCertificate::SignedByAuthority, true);
    const std::unique_ptr<RealFtpServer> server = MakeServer(GetParam().kind, options);
    std::string error;
    ASSERT_TRUE(server->Start(&error)) << error;

    BlockingFtpClient clear;
    ASSERT_TRUE(clear.Connect(server->Port())) << clear.Error();
    clear.ReadReply();
    // Refused at USER already, so the password is never sent in clear.
    EXPECT_THAT(clear.Command("USER anonymous"), StartsWith("5")) << "no login in clear";

    BlockingFtpClient client;
    ASSERT_TRUE(client.Connect(server->Port())) << client.Error();
    client.ReadReply();
    ASSERT_THAT(client.Command("AUTH TLS"), StartsWith("234"));
    ASSERT_TRUE(client.StartTls(certificates_->CaFile())) << client.Error();
    ASSERT_THAT(client.Login("anonymous", server->AnonymousPassword()), StartsWith("230"));
    ASSERT_THAT(client.Command("PBSZ 0"), StartsWith("200"));
    // A server may refuse clear data at PROT C, at the passive command or at the listing.
    std::string replies = client.Command("PROT C");
    // Goes on only as long as the server agrees, and collects every reply on the way. A refusal at
    // PROT C skips the block, and one at EPSV skips the listing.
    if (replies.starts_with("200")) {
        const std::string epsv = client.Command("EPSV");
        replies += epsv;
        if (epsv.starts_with("229")) {
            ASSERT_TRUE(client.ConnectPassive(epsv)) << client.Error();
            replies += client.Command("LIST");
        }
    }
    // Judges only the last line: "200 ...", "229 ...", "522 ..." passes, and so does a single "534
    // ...", while a sequence ending in "150 ..." fails because the listing was started in clear.
    EXPECT_THAT(replies, ::testing::ContainsRegex("(^|\n)5[0-9][0-9] [^\n]*\r\n$")) << "no data in clear";
}

INSTANTIATE_TEST_SUITE_P(Servers, TlsRequiredTest,
                         ::testing::Values(RequiredCase{"PyFtpd", ServerKind::PyFtpd},
                                           RequiredCase{"Vsftpd", ServerKind::Vsftpd}),
                         [](const auto& row) { return std::string(row.param.name); });

struct PasswordCase {
    const char* name;
    const char* password;
    const char* expectedReply;
};
void PrintTo(const PasswordCase& c, std::ostream* out) {
    *out << c.name;
}

// Uses a server with default options, so it also shows that alice exists without TLS.
class PyFtpdUserTest : public ::testing::TestWithParam<PasswordCase> {};

TEST_P(PyFtpdUserTest, AliceLogsInOnlyWithHerPassword) {
    PyFtpdServer server;
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    BlockingFtpClient client;
    ASSERT_TRUE(client.Connect(server.Port())) << client.Error();
    client.ReadReply();
    // Login() gives back the reply that decided the login, so the code alone tells the two cases
    // apart: 230 for the right password and 530 for the wrong one.
    EXPECT_THAT(client.Login("alice", GetParam().password), StartsWith(GetParam().expectedReply));
}

INSTANTIATE_TEST_SUITE_P(Passwords, PyFtpdUserTest,
                         ::testing::Values(PasswordCase{"Right", "secret", "230"},
                                           PasswordCase{"Wrong", "guess", "530"}),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace lumo::test
