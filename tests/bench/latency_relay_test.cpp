// The latency relay program end to end: in FTP mode to pyftpdlib and vsftpd (a listing, a download and an
// upload byte-exact, every data connection through the relay's own ports, several sessions at once), each
// round trip at least twice the delay, passive replies cut across reads and spread over several lines
// rewritten to ports that lead to the server's, raw mode untouched both ways (urgent data and the end of
// a stream included), the window holding a sender back, and the stop signals.
#include "tests/bench/relay_process.h"
#include "tests/ftp/real_server_fixture.h"
#include "tests/support/blocking_ftp_client.h"
#include "tests/support/fake_ftp_server.h"
#include "tests/support/posix_socket.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"
#include "tests/tools/driver_run.h"
#include "tests/tools/url_text.h"
#include "tools/lumoftp_cli/cli_commands.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <regex>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace lumo::test {
namespace {

using cli::test::Outcome;
using cli::test::PercentEncoded;
using cli::test::RunDriver;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::MatchesRegex;
using testing::StartsWith;

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Runs the relay as a separate process between a client and a server, and judges it by the bytes
// at both ends, the time they took and the totals it reports when stopped. One fixture puts a real
// FTP server behind it, a scripted server plays awkward passive replies, and a third fixture uses
// bare sockets for raw mode. The target always starts before the relay, whose arguments need its
// port. Totals can be read only by ending the relay, so tests that check them do so after their
// traffic.
constexpr int kDelayMs = 20;
// An upper bound on each wait, in milliseconds, so a relay that stalls makes a test fail and not
// hang.
constexpr int kWaitMs = 10000;
constexpr std::int64_t kLargeFileBytes = 3'000'000;

milliseconds Since(Clock::time_point start) {
    // The cast rounds down: 39.9 ms counts as 39, so a check for at least 40 passes only if 40 ms
    // have really gone by.
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

// The target's address and port come last; callers that need more options put them in front.
std::vector<std::string> RelayArgs(const std::string& mode, std::uint16_t targetPort) {
    return {mode, "--delay-ms", std::to_string(kDelayMs), "127.0.0.1", std::to_string(targetPort)};
}

// Ends the relay and reads its totals from what it wrote to its error output. Nothing can go
// through the relay afterwards. An empty result has already been recorded as a failure, and
// callers assert on it before they look inside.
std::optional<RelayTotalsLine> StopAndCount(RelayProcess& relay, int signal) {
    const std::optional<RelayProcess::Ending> ending = relay.Stop(signal, kWaitMs);
    if (!ending) {
        ADD_FAILURE() << "the relay did not end on signal " << signal;
        return std::nullopt;
    }
    EXPECT_TRUE(ending->exitedNormally);
    // A stop by signal is an orderly end, so the status must be 0 and not a death by that signal.
    EXPECT_EQ(ending->status, 0) << ending->errors;
    const std::optional<RelayTotalsLine> totals = ParseTotalsLine(ending->errors);
    EXPECT_TRUE(totals) << ending->errors;
    return totals;
}

// Runs each test once for each kind of server. The members are destroyed in reverse order, so the
// relay goes before the server it forwards to.
class RelayToRealServerTest : public testing::TestWithParam<ServerKind> {
protected:
    void SetUp() override {
        std::string error;
        server_ = NewServer(GetParam());
        ASSERT_TRUE(server_->Start(&error)) << error;
        ASSERT_TRUE(local_.Create("lumo-relay-test-", &error)) << error;
        // Comes after the server's start, since the port the relay forwards to is known only then.
        ASSERT_TRUE(relay_.Start(RelayArgs("--ftp", server_->Port()), &error)) << error;
    }

    // Anonymous, through the relay, relative to the login directory.
    std::string Url(const std::string& path) const {
        // The password is percent-encoded because a character such as "@" in it would otherwise
        // end the login part of the URL too early.
        return "ftp://anonymous:" + PercentEncoded(server_->AnonymousPassword()) +
               "@127.0.0.1:" + std::to_string(relay_.Port()) + "/" + path;
    }
    std::string ServedPath(const std::string& name) const { return server_->RootDir() + "/" + name; }
    std::string LocalPath(const std::string& name) const { return local_.Path() + "/" + name; }

    void LogIn(BlockingFtpClient& client) const {
        ASSERT_TRUE(client.Connect(relay_.Port())) << client.Error();
        ASSERT_THAT(client.ReadReply(), StartsWith("220"));
        ASSERT_THAT(client.Login("anonymous", server_->AnonymousPassword()), StartsWith("230"));
        ASSERT_THAT(client.Command("TYPE I"), StartsWith("200"));
    }

    std::unique_ptr<RealFtpServer> server_;
    TempDir local_;
    RelayProcess relay_;
};

TEST_P(RelayToRealServerTest, ListsDownloadsAndUploadsByteExactThroughTheRelaysOwnPorts) {
    mkdir(ServedPath("docs").c_str(), 0755);
    ASSERT_TRUE(WriteWholeFile(ServedPath("docs/notes.txt"), "a few words"));
    const std::string large = PatternBytes(kLargeFileBytes, 7);
    ASSERT_TRUE(WriteWholeFile(ServedPath("large.bin"), large));

    const Outcome listing = RunDriver({"ls", Url("docs/")});
    ASSERT_EQ(listing.status, cli::kExitSuccess) << listing.err;
    EXPECT_THAT(listing.out, HasSubstr("notes.txt"));

    const Outcome download = RunDriver({"get", Url("large.bin"), LocalPath("large.bin")});
    ASSERT_EQ(download.status, cli::kExitSuccess) << download.err;
    EXPECT_TRUE(SameBytes(ReadWholeFile(LocalPath("large.bin")), large));

    // Another seed than the download's, so the two files cannot be taken for each other.
    const std::string upload = PatternBytes(kLargeFileBytes, 8);
    ASSERT_TRUE(WriteWholeFile(LocalPath("upload.bin"), upload));
    const Outcome sent = RunDriver({"put", LocalPath("upload.bin"), Url("upload.bin")});
    ASSERT_EQ(sent.status, cli::kExitSuccess) << sent.err;
    EXPECT_TRUE(SameBytes(ReadWholeFile(ServedPath("upload.bin")), upload));

    // Had a data connection gone to the server's own port, the relay would not have carried it.
    const std::optional<RelayTotalsLine> totals = StopAndCount(relay_, SIGINT);
    ASSERT_TRUE(totals);
    // The listing, the download and the upload need a data connection each.
    EXPECT_GE(totals->dataConnections, 3u);
    // A lower bound, because listings and control replies are counted on top of the file.
    EXPECT_GE(totals->bytesFromTarget, static_cast<std::uint64_t>(kLargeFileBytes));
    EXPECT_GE(totals->bytesToTarget, static_cast<std::uint64_t>(kLargeFileBytes));
}

TEST_P(RelayToRealServerTest, APasvReplyNamesTheRelayAndKeepsItsTextAndItsPortLeadsToTheFile) {
    const std::string large = PatternBytes(kLargeFileBytes, 9);
    ASSERT_TRUE(WriteWholeFile(ServedPath("large.bin"), large));
    BlockingFtpClient client;
    ASSERT_NO_FATAL_FAILURE(LogIn(client));
    const std::string reply = client.Command("PASV");
    // The pattern must match the whole reply, so text lost or added anywhere fails. The letter
    // case is left open for servers that word it differently.
    EXPECT_THAT(reply, MatchesRegex("227 Entering [Pp]assive [Mm]ode \\(127,0,0,1,[0-9]+,[0-9]+\\)\\.\r\n"));
    ASSERT_TRUE(client.ConnectPassive(reply)) << client.Error();
    // Any preliminary reply will do, as servers may answer 125 or 150.
    EXPECT_THAT(client.Command("RETR large.bin"), StartsWith("1"));
    // The file is read to the end of the data connection before the closing 226 is looked for on
    // the control connection.
    EXPECT_TRUE(SameBytes(client.ReadDataUntilClose(), large));
    EXPECT_THAT(client.ReadReply(), StartsWith("226"));
}

TEST_P(RelayToRealServerTest, ARoundTripTakesAtLeastTwiceTheDelay) {
    BlockingFtpClient client;
    const Clock::time_point connecting = Clock::now();
    ASSERT_TRUE(client.Connect(relay_.Port())) << client.Error();
    // The relay reaches the server one delay after the client reached it, as a SYN would.
    ASSERT_THAT(client.ReadReply(), StartsWith("220"));
    // One delay passes before the relay reaches the server and another while the greeting comes
    // back, 40 ms in all.
    EXPECT_GE(Since(connecting), milliseconds(2 * kDelayMs));
    ASSERT_THAT(client.Login("anonymous", server_->AnonymousPassword()), StartsWith("230"));
    for (int i = 0; i < 3; ++i) {
        // Taken before the command goes out, so the time covers both directions.
        const Clock::time_point asked = Clock::now();
        ASSERT_THAT(client.Command("NOOP"), StartsWith("200"));
        EXPECT_GE(Since(asked), milliseconds(2 * kDelayMs));
    }
}

TEST_P(RelayToRealServerTest, SessionsAtOnceEachGetTheirOwnFile) {
    constexpr int kSessions = 4;
    std::vector<std::string> contents;
    for (int i = 0; i < kSessions; ++i) {
        // Each file has its own length and seed, 262144 bytes with seed 20, 262145 with seed 21
        // and so on, so a session that gets another's file is noticed.
        contents.push_back(PatternBytes(256 * 1024 + i, static_cast<std::uint32_t>(20 + i)));
        ASSERT_TRUE(WriteWholeFile(ServedPath("file" + std::to_string(i)), contents.back()));
    }
    std::vector<std::unique_ptr<BlockingFtpClient>> clients;
    for (int i = 0; i < kSessions; ++i) {
        clients.push_back(std::make_unique<BlockingFtpClient>());
        ASSERT_NO_FATAL_FAILURE(LogIn(*clients.back()));
    }
    // Every session's passive port open at once before any is used, then every transfer under way at once.
    std::vector<std::string> replies;
    // The number of replies so far picks the command: sessions 0 and 2 send PASV, 1 and 3 send
    // EPSV, so both kinds of port are open side by side.
    for (auto& client : clients)
        replies.push_back(client->Command(replies.size() % 2 == 0 ? "PASV" : "EPSV"));
    for (int i = 0; i < kSessions; ++i)
        ASSERT_TRUE(clients[i]->ConnectPassive(replies[i])) << replies[i] << clients[i]->Error();
    for (int i = 0; i < kSessions; ++i)
        ASSERT_THAT(clients[i]->Command("RETR file" + std::to_string(i)), StartsWith("1"));
    for (int i = 0; i < kSessions; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(SameBytes(clients[i]->ReadDataUntilClose(), contents[i]));
        EXPECT_THAT(clients[i]->ReadReply(), StartsWith("226"));
    }
    const std::optional<RelayTotalsLine> totals = StopAndCount(relay_, SIGTERM);
    ASSERT_TRUE(totals);
    // Exact here, since each session makes one transfer and no listing.
    EXPECT_EQ(totals->dataConnections, static_cast<std::uint64_t>(kSessions));
}

INSTANTIATE_TEST_SUITE_P(BothServers, RelayToRealServerTest, BothServers(), ServerKindNamer());

struct ScriptedReply {
    const char* name;
    // "{FIELD}" stands where the server names its data port.
    std::string text;
    // True for a field of six numbers, false for one that is a port alone.
    bool pasv;
};

void PrintTo(const ScriptedReply& row, std::ostream* out) {
    *out << row.name;
}

class ScriptedPassiveReplyTest : public testing::TestWithParam<ScriptedReply> {};

// The reply is cut inside the field and before the end of its line, with pauses, so the relay reads it in
// pieces; the client must get it whole, naming a port of the relay's that leads to the one named.
TEST_P(ScriptedPassiveReplyTest, IsRewrittenWholeToAPortThatLeadsToTheNamedOne) {
    const ScriptedReply& row = GetParam();
    std::string error;
    UniqueFd dataListener = ListenOn("127.0.0.1", 0, &error);
    ASSERT_TRUE(dataListener.Valid()) << error;
    // In the 227 form the port is split into two numbers: 40000 would be written 156,64, as 156 *
    // 256 + 64 = 40000.
    const std::uint16_t dataPort = LocalPort(dataListener.Get());
    // A 227 names a foreign address: the relay names its own, and goes to the server's.
    const std::string field =
        row.pasv ? "10,9,8,7," + std::to_string(dataPort / 256) + "," + std::to_string(dataPort % 256)
                 : std::to_string(dataPort);
    const std::size_t fieldAt = row.text.find("{FIELD}");
    ASSERT_NE(fieldAt, std::string::npos);
    const std::string prefix = row.text.substr(0, fieldAt);
    // 7 is the length of "{FIELD}".
    const std::string suffix = row.text.substr(fieldAt + 7);
    const std::string text = prefix + field + suffix;
    // The cuts fall after the field's second character, before its last one and between the CR and
    // LF that end its line.
    std::vector<size_t> cuts = {fieldAt + 2, fieldAt + field.size() - 1, text.find('\n', fieldAt)};
    std::sort(cuts.begin(), cuts.end());

    FakeFtpServer server;
    // The client sends PASV for the 229 rows too, so the relay has to go by the reply it sees and
    // not by the command.
    server.Greet().Expect("PASV").ReplyInPieces(text, cuts, 20).Expect("QUIT").Reply("221 Bye\r\n");
    server.Start();
    RelayProcess relay;
    ASSERT_TRUE(relay.Start(RelayArgs("--ftp", server.Port()), &error)) << error;

    BlockingFtpClient client;
    ASSERT_TRUE(client.Connect(relay.Port())) << client.Error();
    ASSERT_THAT(client.ReadReply(), StartsWith("220"));
    const std::string reply = client.Command("PASV");
    ASSERT_THAT(reply, StartsWith(prefix));
    // Keeps the subtraction below from wrapping round to a huge length when the reply is shorter
    // than its fixed parts.
    ASSERT_GE(reply.size(), prefix.size() + suffix.size());
    ASSERT_EQ(reply.substr(reply.size() - suffix.size()), suffix) << reply;
    // With the known text taken off both ends, what is left is the field the relay wrote.
    const std::string named = reply.substr(prefix.size(), reply.size() - prefix.size() - suffix.size());
    // The match points into the named text, so that string has to stay alive and unchanged while
    // the groups are read.
    std::smatch match;
    ASSERT_TRUE(
        std::regex_match(named, match, std::regex(row.pasv ? "127,0,0,1,([0-9]+),([0-9]+)" : "([0-9]+)")))
        << reply;
    // Puts the port together again, high number times 256 plus the low one, or takes it as it
    // stands.
    const int relayPort = row.pasv ? std::stoi(match[1]) * 256 + std::stoi(match[2]) : std::stoi(match[1]);
    // Both listen on this machine, so the server's own number here would mean that the client goes
    // round the relay.
    EXPECT_NE(relayPort, dataPort);

    UniqueFd data = ConnectTo("127.0.0.1", static_cast<std::uint16_t>(relayPort), "", kWaitMs, -1, &error);
    ASSERT_TRUE(data.Valid()) << error;
    // A connection arriving at the server's data listener shows that the relay's port leads to the
    // one named in the reply.
    UniqueFd served = AcceptOne(dataListener.Get(), kWaitMs, -1, &error);
    ASSERT_TRUE(served.Valid()) << error;
    ASSERT_TRUE(SendAll(served.Get(), "through the relay's port", kWaitMs, -1, &error)) << error;
    // Closes the server's end, without which the read below would wait for an end of stream until
    // its time ran out.
    served.Reset();
    std::string received;
    ASSERT_TRUE(ReadUntilClose(data.Get(), &received, kWaitMs, &error)) << error;
    EXPECT_EQ(received, "through the relay's port");

    // The script expects QUIT as its last step; only after that can the server finish and its
    // failures be read.
    EXPECT_THAT(client.Command("QUIT"), StartsWith("221"));
    EXPECT_TRUE(server.WaitDone(kWaitMs));
    EXPECT_THAT(server.Failures(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ScriptedPassiveReplyTest,
    testing::Values(ScriptedReply{"Pasv", "227 Entering Passive Mode ({FIELD}).\r\n", true},
                    ScriptedReply{"Epsv", "229 Entering Extended Passive Mode (|||{FIELD}|)\r\n", false},
                    ScriptedReply{"PasvOnTheFirstOfSeveralLines",
                                  "227-Entering Passive Mode ({FIELD})\r\n227 The rest of the text\r\n",
                                  true},
                    ScriptedReply{"PasvOnAMiddleLine", "227-Passive\r\n {FIELD}\r\n227 OK\r\n", true},
                    ScriptedReply{"EpsvOnTheLastOfSeveralLines",
                                  "229-Extended passive mode\r\n 227 (1,2,3,4,5,6) is none of its own\r\n"
                                  "229 Here (|||{FIELD}|)\r\n",
                                  false}),
    [](const testing::TestParamInfo<ScriptedReply>& row) { return std::string(row.param.name); });

// The relay in raw mode to a listener of the test's own.
class RawRelayTest : public testing::Test {
protected:
    // The listener is opened first because its port goes into the relay's arguments. Extra options
    // are put in front, ahead of the target's address and port.
    void StartRelay(std::vector<std::string> extraArgs = {}) {
        std::string error;
        target_ = ListenOn("127.0.0.1", 0, &error);
        ASSERT_TRUE(target_.Valid()) << error;
        std::vector<std::string> args = RelayArgs("--raw", LocalPort(target_.Get()));
        args.insert(args.begin(), extraArgs.begin(), extraArgs.end());
        ASSERT_TRUE(relay_.Start(args, &error)) << error;
    }
    // A failure is only recorded here, as a function that returns a value cannot use ASSERT;
    // callers check Valid() themselves.
    UniqueFd ConnectThrough() {
        std::string error;
        UniqueFd client = ConnectTo("127.0.0.1", relay_.Port(), "", kWaitMs, -1, &error);
        EXPECT_TRUE(client.Valid()) << error;
        return client;
    }
    UniqueFd AcceptAtTarget() {
        std::string error;
        UniqueFd served = AcceptOne(target_.Get(), kWaitMs, -1, &error);
        EXPECT_TRUE(served.Valid()) << error;
        return served;
    }

    UniqueFd target_;
    RelayProcess relay_;
};

// Includes the zero byte and 0xFF, which code that treats the stream as text could drop or change.
std::string EveryByteValue() {
    std::string bytes;
    for (int value = 0; value < 256; ++value)
        bytes += static_cast<char>(value);
    return bytes;
}

TEST_F(RawRelayTest, PassesEveryByteUntouchedBothWaysAndEachEndInItsTurn) {
    ASSERT_NO_FATAL_FAILURE(StartRelay());
    // What the FTP mode would rewrite, among bytes of every value.
    const std::string passive = "227 Entering Passive Mode (127,0,0,1,4,1)\r\n229 (|||1025|)\r\n";
    const std::string fromClient = passive + EveryByteValue() + PatternBytes(1 << 20, 3) + EveryByteValue();
    // Differs from the client's bytes in seed, length and order, so a mix-up of the two directions
    // shows.
    const std::string fromServer = passive + PatternBytes((1 << 20) + 17, 4) + EveryByteValue() + passive;

    UniqueFd client = ConnectThrough();
    UniqueFd served = AcceptAtTarget();
    ASSERT_TRUE(client.Valid() && served.Valid());
    std::string atServer;
    bool serverSide = false;
    // The server's side needs a thread of its own: more than a megabyte goes each way, and a
    // sender may block until the other end reads.
    std::thread server([&] {
        std::string error;
        // The server answers only once the client's end (its FIN) has come through, then ends its own side.
        serverSide = ReadUntilClose(served.Get(), &atServer, kWaitMs, &error) &&
                     SendAll(served.Get(), fromServer, kWaitMs, -1, &error);
        // Ends the server's stream, which the client is reading to its close.
        served.Reset();
    });
    std::string error;
    std::string atClient;
    // After this the client shuts down only its sending side, so it can still receive the answer.
    EXPECT_TRUE(SendAll(client.Get(), fromClient, kWaitMs, -1, &error)) << error;
    ::shutdown(client.Get(), SHUT_WR);
    EXPECT_TRUE(ReadUntilClose(client.Get(), &atClient, kWaitMs, &error)) << error;
    // The thread writes the two results checked next, so they may be read only once it has ended.
    server.join();
    EXPECT_TRUE(serverSide);
    EXPECT_TRUE(SameBytes(atServer, fromClient));
    EXPECT_TRUE(SameBytes(atClient, fromServer));

    const std::optional<RelayTotalsLine> totals = StopAndCount(relay_, SIGTERM);
    ASSERT_TRUE(totals);
    EXPECT_EQ(totals->connections, 1u);
    // The passive replies in the stream must not have made the relay open ports in raw mode.
    EXPECT_EQ(totals->dataConnections, 0u);
    // Exact counts, since nothing but these bytes went through.
    EXPECT_EQ(totals->bytesToTarget, fromClient.size());
    EXPECT_EQ(totals->bytesFromTarget, fromServer.size());
}

TEST_F(RawRelayTest, TheEndOfAStreamCrossesTheLinkLikeItsBytes) {
    ASSERT_NO_FATAL_FAILURE(StartRelay());
    UniqueFd client = ConnectThrough();
    UniqueFd served = AcceptAtTarget();
    ASSERT_TRUE(client.Valid() && served.Valid());
    std::string error;
    std::string pending;
    std::string line;
    // Everything sent before has arrived: what comes next is the end alone.
    ASSERT_TRUE(SendAll(client.Get(), "last line\r\n", kWaitMs, -1, &error)) << error;
    ASSERT_TRUE(ReadLine(served.Get(), &pending, &line, kWaitMs, &error)) << error;
    // Taken before the shutdown, so the measured time cannot come out shorter than the crossing.
    const Clock::time_point ended = Clock::now();
    ::shutdown(client.Get(), SHUT_WR);
    std::string rest;
    EXPECT_TRUE(ReadUntilClose(served.Get(), &rest, kWaitMs, &error)) << error;
    // The end travels one way only, so it takes a single delay and not a round trip.
    EXPECT_GE(Since(ended), milliseconds(kDelayMs));
    EXPECT_EQ(rest, "");
}

TEST_F(RawRelayTest, UrgentDataStaysInTheStreamInItsPlace) {
    ASSERT_NO_FATAL_FAILURE(StartRelay());
    UniqueFd client = ConnectThrough();
    UniqueFd served = AcceptAtTarget();
    ASSERT_TRUE(client.Valid() && served.Valid());
    std::string error;
    // As a client sends ABOR: Telnet IP, then IAC and DM, the DM urgent.
    ASSERT_TRUE(SendAll(client.Get(), "\xff\xf4\xff", kWaitMs, -1, &error)) << error;
    // TCP normally hands an urgent byte over apart from the stream, so a relay that reads without
    // care would lose it or move it.
    ASSERT_TRUE(SendAll(client.Get(), "\xf2", kWaitMs, -1, &error, MSG_OOB)) << error;
    ASSERT_TRUE(SendAll(client.Get(), "ABOR\r\n", kWaitMs, -1, &error)) << error;
    ::shutdown(client.Get(), SHUT_WR);
    std::string received;
    EXPECT_TRUE(ReadUntilClose(served.Get(), &received, kWaitMs, &error)) << error;
    // The literal is split because A and B are hex digits and would otherwise be read as part of
    // the \xf2 escape.
    EXPECT_EQ(received, "\xff\xf4\xff\xf2"
                        "ABOR\r\n");
}

TEST_F(RawRelayTest, AFullWindowHoldsTheSenderBackARoundTripAtATime) {
    // Eight windows of 16 KiB make 128 KiB, so the sender has to wait for room again and again.
    constexpr int kWindow = 16 * 1024;
    constexpr int kWindows = 8;
    ASSERT_NO_FATAL_FAILURE(StartRelay({"--window-bytes", std::to_string(kWindow)}));
    UniqueFd client = ConnectThrough();
    UniqueFd served = AcceptAtTarget();
    ASSERT_TRUE(client.Valid() && served.Valid());
    const std::string bytes = PatternBytes(kWindow * kWindows, 5);
    std::string received;
    std::thread server([&] {
        std::string error;
        ReadUntilClose(served.Get(), &received, 30000, &error);
    });
    const Clock::time_point start = Clock::now();
    std::string error;
    EXPECT_TRUE(SendAll(client.Get(), bytes, 30000, -1, &error)) << error;
    ::shutdown(client.Get(), SHUT_WR);
    // The clock stops when the receiver has everything. The sender may finish much earlier, as the
    // system's socket buffers take bytes ahead of the relay.
    server.join();
    const milliseconds took = Since(start);
    EXPECT_TRUE(SameBytes(received, bytes));
    // A window's bytes come back to the sender a round trip after they were taken: the last window can be
    // taken no sooner than 7 round trips after the first, and arrives a delay later.
    EXPECT_GE(took, milliseconds((2 * (kWindows - 1) + 1) * kDelayMs));
}

TEST_F(RawRelayTest, TenConnectionsAtOnceEachKeepTheirOwnBytes) {
    constexpr int kConnections = 10;
    ASSERT_NO_FATAL_FAILURE(StartRelay());
    std::vector<UniqueFd> clients;
    std::vector<std::string> sent;
    for (int i = 0; i < kConnections; ++i) {
        // The target accepts none of them until the clients have all connected and sent, so the
        // ten are open together.
        clients.push_back(ConnectThrough());
        ASSERT_TRUE(clients.back().Valid());
    }
    std::string error;
    for (int i = 0; i < kConnections; ++i) {
        // Lengths and seeds differ from client to client, so the bytes alone tell whose they are.
        sent.push_back(PatternBytes(64 * 1024 + i, static_cast<std::uint32_t>(40 + i)));
        ASSERT_TRUE(SendAll(clients[i].Get(), sent.back(), kWaitMs, -1, &error)) << error;
        ::shutdown(clients[i].Get(), SHUT_WR);
    }
    // The target answers each connection with its bytes reversed; which client it is shows in its bytes.
    std::uint64_t received = 0;
    for (int i = 0; i < kConnections; ++i) {
        // The order in which connections reach the target need not be the order of the clients, so
        // nothing here relies on the index.
        UniqueFd served = AcceptAtTarget();
        ASSERT_TRUE(served.Valid());
        std::string bytes;
        ASSERT_TRUE(ReadUntilClose(served.Get(), &bytes, kWaitMs, &error)) << error;
        EXPECT_NE(std::find(sent.begin(), sent.end(), bytes), sent.end()) << "connection " << i;
        received += bytes.size();
        // Reversing shows that the answer came from the target and is no echo of the client's own
        // bytes.
        std::reverse(bytes.begin(), bytes.end());
        ASSERT_TRUE(SendAll(served.Get(), bytes, kWaitMs, -1, &error)) << error;
    }
    for (int i = 0; i < kConnections; ++i) {
        std::string back;
        ASSERT_TRUE(ReadUntilClose(clients[i].Get(), &back, kWaitMs, &error)) << error;
        // Turned round again, the answer must equal what this very client sent.
        std::reverse(back.begin(), back.end());
        EXPECT_TRUE(SameBytes(back, sent[i])) << "client " << i;
    }
    const std::optional<RelayTotalsLine> totals = StopAndCount(relay_, SIGTERM);
    ASSERT_TRUE(totals);
    EXPECT_EQ(totals->connections, static_cast<std::uint64_t>(kConnections));
    // The answers are as long as what they answer, so both directions add up to the same number.
    EXPECT_EQ(totals->bytesToTarget, received);
    EXPECT_EQ(totals->bytesFromTarget, received);
}

// RawRelayTest is already a plain fixture, so the parameter, the signal to send, is added through
// WithParamInterface.
class RawRelayStopTest : public RawRelayTest, public testing::WithParamInterface<int> {};

TEST_P(RawRelayStopTest, EndsTheRelayAndItsOpenConnections) {
    ASSERT_NO_FATAL_FAILURE(StartRelay());
    UniqueFd client = ConnectThrough();
    UniqueFd served = AcceptAtTarget();
    ASSERT_TRUE(client.Valid() && served.Valid());
    std::string error;
    ASSERT_TRUE(SendAll(client.Get(), "hello\r\n", kWaitMs, -1, &error)) << error;
    std::string pending;
    std::string line;
    // Waiting for the line at the target makes sure that the connection is up at both ends and its
    // bytes are delivered before the signal goes out.
    ASSERT_TRUE(ReadLine(served.Get(), &pending, &line, kWaitMs, &error)) << error;
    EXPECT_EQ(line, "hello");

    const std::optional<RelayTotalsLine> totals = StopAndCount(relay_, GetParam());
    ASSERT_TRUE(totals);
    // "hello" and its CR and LF make 7 bytes.
    EXPECT_EQ(totals->bytesToTarget, 7u);
    // Both peers hear the end of their connection.
    std::string rest;
    // With the relay gone, each peer must see its stream end within the limit and not wait on a
    // dead connection.
    EXPECT_TRUE(ReadUntilClose(client.Get(), &rest, kWaitMs, &error)) << error;
    EXPECT_TRUE(ReadUntilClose(served.Get(), &rest, kWaitMs, &error)) << error;
}

INSTANTIATE_TEST_SUITE_P(Signals, RawRelayStopTest, testing::Values(SIGINT, SIGTERM),
                         [](const testing::TestParamInfo<int>& row) {
                             // Names the tests by signal, since the bare numbers would say little
                             // in a report.
                             return std::string(row.param == SIGINT ? "Sigint" : "Sigterm");
                         });

} // namespace
} // namespace lumo::test
