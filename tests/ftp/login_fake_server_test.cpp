// Login, single commands and error reporting against a scripted server that
// does what real servers will not: odd greetings, split replies, refusals, closes.
#include "tests/ftp/fake_server_session.h"
#include "tests/support/event_loop_wait.h"
#include "tests/support/fake_host_resolver.h"
#include "tests/support/posix_socket.h"
#include "tests/support/stalled_listener.h"

#include <QLoggingCategory>
#include <arpa/inet.h>
#include <functional>
#include <gmock/gmock.h>
#include <string_view>

namespace lumo {
namespace {

using test::FakeServerSession;
using test::PumpUntil;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::Not;

using Lines = std::vector<std::string>;

class Login : public FakeServerSession {};

// A successful login leaves exactly four transcript entries, which is why later tests use
// TranscriptFrom(4) to look at what follows it.
TEST_F(Login, AnonymousLoginAndQuitInOrder) {
    server.AcceptLogin().Expect("QUIT").Reply("221 Bye\r\n").CloseControl();
    LogIn();
    EXPECT_EQ(log.Transcript(), (Lines{"info ftpiConnected 127.0.0.1", "info ftpiLoggedIn Logged in", "ready",
                                       "done OnLoggedIn success=1"}));
    EXPECT_EQ(ftp.ServerType(), TFTPServerType::ftpstUNIX);
    EXPECT_TRUE(ftp.FtpConnected());
    EXPECT_FALSE(ftp.Busy());
    ftp.Quit();
    ASSERT_TRUE(log.WaitFor("quit")) << Dump();
    EXPECT_THAT(TranscriptFrom(4), ElementsAre("info ftpiDisconnected Disconnected", "ready", "quit"));
    EXPECT_FALSE(ftp.FtpConnected());
    // Sent() holds the commands as logged, with the password masked, while server.Commands() holds
    // what arrived. Checking both shows that the masking touches the log alone.
    EXPECT_THAT(log.Sent(),
                ElementsAre("USER anonymous\r\n", "PASS ********\r\n", "SYST\r\n", "FEAT\r\n", "QUIT\r\n"));
    EXPECT_THAT(server.Commands(), Contains("PASS guest@example.com")); // the wire is unchanged
    EXPECT_THAT(server.Failures(), IsEmpty());
}

struct GreetingCase {
    std::string id;
    std::string greeting;
};

// Each row is a first reply whose code does not start with 2: a 1yz that promises a later reply,
// and a 4yz that refuses service.
class GreetingThatIsNotPositive : public FakeServerSession,
                                  public ::testing::WithParamInterface<GreetingCase> {};

TEST_P(GreetingThatIsNotPositive, IsFatal) {
    // The script expects no command at all, since the client must give up on the greeting and
    // close from its own side.
    server.Reply(GetParam().greeting).WaitForClientClose();
    StartLogin();
    ASSERT_TRUE(log.WaitFor("quit")) << Dump();
    // The end is abrupt: no ftpiDisconnected and no ready come before quit, unlike a refused
    // password, where QUIT is still exchanged with the server.
    EXPECT_EQ(log.Transcript(), (Lines{"info ftpiConnected 127.0.0.1", "error 26 Error", "quit"}));
    EXPECT_TRUE(log.Sent().empty());
    EXPECT_FALSE(ftp.FtpConnected());
    EXPECT_FALSE(ftp.Success());
}

INSTANTIATE_TEST_SUITE_P(Greetings, GreetingThatIsNotPositive,
                         ::testing::Values(GreetingCase{"Preliminary", "120 Service ready in 5 minutes\r\n"},
                                           GreetingCase{"Refusal", "421 Too many users\r\n"}),
                         [](const auto& row) { return row.param.id; });

TEST_F(Login, MultiLineReplyIsDispatchedOnceOnItsLastLine) {
    // A reply that opens with "220-" ends at the first line with the same code followed by a
    // space. "230-not the end" and "150 another code" have other codes and "220-still inside" has
    // the hyphen, so all three are text. Ending early at one of them would leave the remaining
    // lines to be taken as replies to later commands.
    server.Reply("220-Welcome\r\n230-not the end\r\n150 another code\r\n220-still inside\r\n220 Done\r\n")
        .Expect("USER ")
        .Reply("230-Hello\r\n230 Logged in\r\n")
        .Expect("SYST")
        .Reply("215 UNIX\r\n")
        .RefuseFeat();
    LogIn();
    EXPECT_THAT(log.Sent(),
                ElementsAre("USER anonymous\r\n", "SYST\r\n", "FEAT\r\n")); // 230 to USER skips PASS
}

// A reply cut at any byte position gives the same dispatch.
const std::string kSplitGreeting = "220-Hi there\r\n220 Ready\r\n";

// The parameter is the number of bytes of the greeting that go out in the first piece.
class ReplyCut : public FakeServerSession, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(ReplyCut, GivesTheSameDispatch) {
    const std::size_t cut = GetParam();
    // The second reply is 15 bytes long, so cut % 15 keeps its cut inside it: cut 17 splits the
    // greeting after 17 bytes and this reply after 2. The cuts 1 to 14 alone already cover each
    // inner position of the shorter reply.
    server.ReplyInPieces(kSplitGreeting, {cut}, 2)
        .Expect("USER ")
        .ReplyInPieces("230 Logged in\r\n", {cut % 15}, 2)
        .Expect("SYST")
        .Reply("215 UNIX\r\n")
        .RefuseFeat();
    LogIn();
    // The three commands are USER, SYST and FEAT, because 230 in answer to USER makes PASS
    // unnecessary. A reply dispatched twice or lost would change the count or stall the login.
    EXPECT_EQ(log.Sent().size(), 3u);
}

// Range leaves out its end value. The greeting is 25 bytes, so the cuts run from 1 to 24 and
// neither piece is ever empty.
INSTANTIATE_TEST_SUITE_P(EveryPosition, ReplyCut, ::testing::Range<std::size_t>(1, kSplitGreeting.size()),
                         [](const auto& row) { return "at_" + std::to_string(row.param); });

TEST_F(Login, SeveralRepliesInOneReadAreHandledOneByOne) {
    // The 331 is sent along with the greeting, and the script has no other reply to USER. The
    // engine therefore has to act on the greeting, send USER and then use the 331 it already
    // holds. The 230 and 215 further down do the same for PASS and SYST.
    server.Reply("220 Hi\r\n331 Password\r\n")
        .Expect("USER ")
        .Expect("PASS ")
        .Reply("230 In\r\n215 UNIX\r\n")
        .Expect("SYST")
        .RefuseFeat();
    LogIn();
    EXPECT_THAT(log.Sent(), ElementsAre("USER anonymous\r\n", "PASS ********\r\n", "SYST\r\n", "FEAT\r\n"));
}

// A 332 in answer to PASS means the server also wants an account. With none set the engine asks
// its caller, sends the answer as ACCT and continues the login on the 230.
TEST_F(Login, AccountIsAskedForOnlyWhenEmpty) {
    server.Greet()
        .Expect("USER ")
        .Reply("331 Password\r\n")
        .Expect("PASS ")
        .Reply("332 Account\r\n")
        .Expect("ACCT acct-7")
        .Reply("230 In\r\n")
        .Expect("SYST")
        .Reply("215 UNIX\r\n")
        .RefuseFeat();
    // The answer has to be in place before LogIn, because the question is raised while the login
    // is running.
    log.Answer(TFtpInfoNeeded::ftpnAccount, "acct-7");
    LogIn();
    // The 3 is the number of TFtpInfoNeeded::ftpnAccount.
    EXPECT_TRUE(log.Has("need 3"));
    // The answer is kept in the property, not just used for this one command.
    EXPECT_EQ(ftp.UserAccount(), "acct-7");
    EXPECT_THAT(server.Failures(), IsEmpty());
}

TEST_F(Login, PresetAccountIsSentWithoutAsking) {
    server.Greet()
        .Expect("USER ")
        .Reply("331 Password\r\n")
        .Expect("PASS ")
        .Reply("332 Account\r\n")
        .Expect("ACCT preset")
        .Reply("230 In\r\n")
        .Expect("SYST")
        .Reply("215 UNIX\r\n")
        .RefuseFeat();
    // With the account filled in beforehand, the same 332 leads straight to ACCT and the caller is
    // not asked.
    ftp.SetUserAccount("preset");
    LogIn();
    EXPECT_FALSE(log.Has("need 3"));
    EXPECT_THAT(server.Failures(), IsEmpty());
}

TEST_F(Login, EmptyUserNameIsAskedForAndTheAnswerKept) {
    server.Greet()
        .Expect("USER bob")
        .Reply("331 Password\r\n")
        .Expect("PASS ")
        .Reply("230 In\r\n")
        .Expect("SYST")
        .Reply("215 UNIX\r\n")
        .RefuseFeat();
    // LogIn would log in as anonymous, as the tests above show. The user name has to stay empty
    // here, so server, port and password are set one by one.
    server.Start();
    ftp.SetFtpServer("127.0.0.1");
    ftp.SetFtpPort(server.Port());
    ftp.SetUserPassword("pw");
    log.Answer(TFtpInfoNeeded::ftpnUserName, "bob");
    ftp.Login();
    ASSERT_TRUE(log.WaitFor("done OnLoggedIn success=1")) << Dump();
    EXPECT_EQ(ftp.UserName(), "bob");
}

TEST_F(Login, RefusedPasswordReportsAccessDeniedAndQuits) {
    // The engine sends this QUIT by itself once the 530 has arrived; the test never calls Quit.
    server.Greet()
        .Expect("USER ")
        .Reply("331 Password\r\n")
        .Expect("PASS ")
        .Reply("530 Login incorrect\r\n")
        .Expect("QUIT")
        .Reply("221 Bye\r\n")
        .CloseControl();
    StartLogin();
    ASSERT_TRUE(log.WaitFor("quit")) << Dump();
    // The error comes first and the orderly goodbye after it, so a caller sees error 27 while the
    // connection is still being wound up. The closing three entries are the same as after a normal
    // Quit.
    EXPECT_EQ(log.Transcript(), (Lines{"info ftpiConnected 127.0.0.1", "error 27 Error",
                                       "info ftpiDisconnected Disconnected", "ready", "quit"}));
    EXPECT_FALSE(log.Has("done OnLoggedIn success=1"));
}

TEST_F(Login, RefusedQuitIsReportedAndEndsTheSession) {
    server.AcceptLogin().Expect("QUIT").Reply("500 No\r\n").WaitForClientClose();
    LogIn();
    ftp.Quit();
    ASSERT_TRUE(log.WaitFor("quit")) << Dump();
    // A refusal of QUIT does not keep the session alive. It is reported as error 0, and quit
    // follows without the ftpiDisconnected and ready that an accepted QUIT produces.
    EXPECT_THAT(TranscriptFrom(4), ElementsAre("error 0 Error", "quit"));
    EXPECT_FALSE(ftp.FtpConnected());
    EXPECT_FALSE(ftp.Busy());
}

// One request with the server's answer to it. The errors list holds what must be reported once the
// connection is then reset; an empty list means that the reset passes without an error.
struct ResetCase {
    std::string id;
    std::function<void(TLumoFtp&)> request;
    std::string command;
    std::string reply;
    std::vector<FtpError> errors;
};

class ResetAfterAReply : public FakeServerSession, public ::testing::WithParamInterface<ResetCase> {};

// The reply and the reset are both in before the engine reads: once the server has said yes to QUIT, how it
// ends the connection is the end asked for; after any other reply a reset is one.
TEST_P(ResetAfterAReply, IsAnErrorUnlessQuitWasAccepted) {
    server.AcceptLogin().Expect(GetParam().command).Reply(GetParam().reply).ResetControl();
    LogIn();
    GetParam().request(ftp);
    // This wait has to come before log.WaitFor: the server must have finished its script, reset
    // included, before the client goes on to read. Otherwise the reply could be handled on its own
    // and the case would no longer be the one described above.
    ASSERT_TRUE(server.WaitDone(test::FtpEventRecorder::kWaitMs)) << Dump();
    ASSERT_TRUE(log.WaitFor("quit")) << Dump();
    // An error reported after quit would slip past the check below, which matters most for the
    // Quit row, where none may appear.
    log.Settle();
    EXPECT_THAT(log.Errors(), ElementsAreArray(GetParam().errors)) << Dump();
    EXPECT_FALSE(ftp.FtpConnected());
}

// The rows differ in what was answered, not in how the connection ends: 221 to QUIT makes the
// reset expected, while 250 to CWD leaves a session that should have gone on, so the reset becomes
// ftpeConnectionReset.
INSTANTIATE_TEST_SUITE_P(
    Replies, ResetAfterAReply,
    ::testing::Values(ResetCase{"Quit", [](TLumoFtp& f) { f.Quit(); }, "QUIT", "221 Bye\r\n", {}},
                      ResetCase{"ChangeDirectory",
                                [](TLumoFtp& f) { f.ChangeDirectory("x"); },
                                "CWD x",
                                "250 Done\r\n",
                                {FtpError::ftpeConnectionReset}}),
    [](const auto& row) { return row.param.id; });

TEST_F(Login, ServerClosingInTheMiddleOfAReplyEndsTheSession) {
    // "331 Passw" has no line end, so it never becomes a complete reply. The close that follows is
    // reported as a disconnect, with no error entry in the transcript.
    server.Greet().Expect("USER ").Reply("331 Passw").CloseControl();
    StartLogin();
    ASSERT_TRUE(log.WaitFor("quit")) << Dump();
    EXPECT_EQ(log.Transcript(),
              (Lines{"info ftpiConnected 127.0.0.1", "info ftpiDisconnected Disconnected", "ready", "quit"}));
    EXPECT_FALSE(ftp.FtpConnected());
}

// The reply to USER arrives before the server has even read USER: it must still be
// taken as the reply to USER, not to the greeting.
TEST_F(Login, ReplyThatOvertakesItsCommandGoesToThatCommand) {
    // The 331 is sent without waiting for USER. If the engine matched it to the greeting, USER
    // would be left without a reply, as the script sends nothing more until PASS has arrived.
    server.Reply("220 Hi\r\n")
        .Reply("331 Password\r\n")
        .Expect("USER ")
        .Expect("PASS ")
        .Reply("230 In\r\n")
        .Expect("SYST")
        .Reply("215 UNIX\r\n")
        .RefuseFeat();
    LogIn();
    EXPECT_THAT(log.Sent(), ElementsAre("USER anonymous\r\n", "PASS ********\r\n", "SYST\r\n", "FEAT\r\n"));
}

TEST_F(Login, RefusedInitialDirectoryStillLogsIn) {
    // The CWD is part of the login sequence, so its refusal shows up as ftpiCommandFailed before
    // ftpiLoggedIn. The login still ends with success=1, since the user has been accepted by then.
    server.AcceptLogin().Expect("CWD /missing").Reply("550 No such directory\r\n").WaitForClientClose();
    ftp.SetInitialDirectory("/missing");
    LogIn();
    EXPECT_EQ(log.Transcript(), (Lines{"info ftpiConnected 127.0.0.1", "info ftpiCommandFailed",
                                       "info ftpiLoggedIn Logged in", "ready", "done OnLoggedIn success=1"}));
}

TEST_F(Login, PasswordTypedAsARawCommandIsMaskedInTheLogOnly) {
    server.AcceptLogin().Expect("PASS hunter2").Reply("503 Already logged in\r\n").WaitForClientClose();
    LogIn();
    ftp.SendCommand("PASS hunter2");
    // A reply that arrives while no request is running raises no event, so there is nothing for
    // WaitFor to wait on. The received text is polled for the 503 instead.
    ASSERT_TRUE(PumpUntil([&] { return log.Received().find("503") != std::string::npos; }, 3000));
    EXPECT_EQ(log.Sent().back(), "PASS ********\r\n");
    EXPECT_THAT(server.Commands(), Contains("PASS hunter2"));
    EXPECT_EQ(log.Transcript().size(), 4u) << "a reply while idle is only logged";
}

TEST_F(Login, UserNameWithALineBreakIsNeverSent) {
    // QUIT is the first and only command in the script, because the refusal happens before USER is
    // written.
    server.Greet().Expect("QUIT").Reply("221 Bye\r\n").CloseControl();
    server.Start();
    ftp.SetFtpServer("127.0.0.1");
    ftp.SetFtpPort(server.Port());
    // Sent as it stands, this name would put two commands on the control connection: USER
    // anonymous, and then DELE important on a line of its own.
    ftp.SetUserName("anonymous\r\nDELE important");
    ftp.Login();
    ASSERT_TRUE(log.WaitFor("quit")) << Dump();
    EXPECT_THAT(log.Transcript(),
                Contains("info ftpiCommandFailed Command not sent: an argument holds a line break"));
    EXPECT_THAT(log.Transcript(), Contains("error 27 Error"));
    // The exact match shows that no part of the name reached the server, not even the harmless
    // text before the line break.
    EXPECT_THAT(server.Commands(), ElementsAre("QUIT"));
}

// Every change of State can be traced, old -> new, in the debug log.
Lines tracedStates;

// Qt takes a plain function pointer as message handler, so this function can't capture anything
// and collects into the namespace-level tracedStates.
void RecordStateTrace(QtMsgType, const QMessageLogContext& context, const QString& message) {
    // The category pointer may be null, and building a string_view from null is undefined, so it
    // is tested first. Messages of other categories are dropped while this handler is installed.
    if (context.category && std::string_view(context.category) == "lumo.ftp.state")
        tracedStates.push_back(message.toStdString());
}

// Collects state messages for the lifetime of the object. The handler is global to the process, so
// the one found at construction is put back at destruction, also when an assertion leaves the test
// early.
class StateTrace {
public:
    StateTrace() {
        // Transitions left from an earlier trace would otherwise come first in the list and break
        // an exact comparison.
        tracedStates.clear();
        QLoggingCategory::setFilterRules("lumo.ftp.state.debug=true");
        previous_ = qInstallMessageHandler(RecordStateTrace);
    }
    ~StateTrace() {
        qInstallMessageHandler(previous_);
        QLoggingCategory::setFilterRules("");
    }
    // A copy would restore the handler a second time when it is destroyed, possibly while the
    // other object is still tracing.
    StateTrace(const StateTrace&) = delete;
    StateTrace& operator=(const StateTrace&) = delete;

private:
    QtMessageHandler previous_ = nullptr;
};

TEST_F(Login, StateChangesAreTracedOldToNew) {
    server.AcceptLogin().Expect("QUIT").Reply("221 Bye\r\n").CloseControl();
    // The trace must exist before LogIn, or the first step, stIdle -> stGreeting, would be missed.
    StateTrace trace;
    LogIn();
    ftp.Quit();
    ASSERT_TRUE(log.WaitFor("quit")) << Dump();
    // Each entry starts with the state in which the one before it ended, so a change of state that
    // went untraced would show as a gap in the chain.
    EXPECT_THAT(tracedStates, ElementsAre("stIdle -> stGreeting", "stGreeting -> stUser", "stUser -> stPass",
                                          "stPass -> stSyst", "stSyst -> stFeat", "stFeat -> stIdle",
                                          "stIdle -> stQuit", "stQuit -> stIdle"));
}

class Commands : public FakeServerSession {};

TEST_F(Commands, RefusedCommandEndsNormallyAndTheSessionGoesOn) {
    // The two MKD commands share one login: the 550 ends the first request alone, and the second
    // must still be sent and succeed.
    server.AcceptLogin()
        .Expect("MKD existing")
        .Reply("550 Directory exists\r\n")
        .Expect("MKD fresh")
        .Reply("257 \"fresh\" created\r\n")
        .WaitForClientClose();
    LogIn();
    ftp.MakeDirectory("existing");
    ASSERT_TRUE(log.WaitFor("done OnDirectoryCreated success=0")) << Dump();
    // A refused command gives ftpiCommandFailed and success=0 but no error and no quit. The ready
    // entry comes before the done entry, as it does after a successful login.
    EXPECT_THAT(TranscriptFrom(4),
                ElementsAre("info ftpiCommandFailed", "ready", "done OnDirectoryCreated success=0"));
    ftp.MakeDirectory("fresh");
    ASSERT_TRUE(log.WaitFor("done OnDirectoryCreated success=1")) << Dump();
}

TEST_F(Commands, EachSingleCommandSendsItsVerbAndFiresItsEvent) {
    // A rename takes two commands. The 350 to RNFR asks for the new name and brings RNTO, while a
    // 550 to RNFR ends the request at once, so no RNTO may follow for "missing".
    server.AcceptLogin()
        .Expect("RMD old")
        .Reply("250 Removed\r\n")
        .Expect("DELE f.txt")
        .Reply("250 Deleted\r\n")
        .Expect("CWD /pub")
        .Reply("250 OK\r\n")
        .Expect("RNFR a")
        .Reply("350 Ready\r\n")
        .Expect("RNTO b")
        .Reply("250 Renamed\r\n")
        .Expect("RNFR missing")
        .Reply("550 No such file\r\n")
        .WaitForClientClose();
    LogIn();
    ftp.RemoveDirectory("old");
    ASSERT_TRUE(log.WaitFor("done OnDirectoryDeleted success=1")) << Dump();
    ftp.DeleteFile("f.txt");
    ASSERT_TRUE(log.WaitFor("done OnFileDeleted success=1")) << Dump();
    ftp.ChangeDirectory("/pub");
    // Checked before the event loop runs again: the directory is recorded when the request is
    // made, not when the server's 250 arrives.
    EXPECT_EQ(ftp.InitialDirectory(), "/pub");
    ASSERT_TRUE(log.WaitFor("done OnDirectoryChanged success=1")) << Dump();
    ftp.RenameFile("a", "b");
    ASSERT_TRUE(log.WaitFor("done OnFileRenamed success=1")) << Dump();
    ftp.RenameFile("missing", "c");
    // Waiting for success=0 can't be satisfied by the rename before it, which ended with
    // success=1.
    ASSERT_TRUE(log.WaitFor("done OnFileRenamed success=0")) << Dump();
    EXPECT_THAT(server.Commands(), Not(Contains("RNTO c")));
    EXPECT_THAT(server.Failures(), IsEmpty());
}

TEST_F(Commands, RequestWhileBusyIsRefusedAndTheRunningOneCompletes) {
    // The 300 ms pause keeps MKD unanswered, so that DeleteFile is called while the first request
    // is certainly still running.
    server.AcceptLogin().Expect("MKD slow").Pause(300).Reply("257 Created\r\n").WaitForClientClose();
    LogIn();
    ftp.MakeDirectory("slow");
    EXPECT_TRUE(ftp.Busy());
    ftp.DeleteFile("other");
    // There is no wait here, because the refusal is reported from inside the DeleteFile call.
    EXPECT_TRUE(log.Has("info ftpiBusy"));
    EXPECT_TRUE(ftp.Success()) << "the refused request set Success true before its busy check";
    ASSERT_TRUE(log.WaitFor("done OnDirectoryCreated success=1")) << Dump();
    EXPECT_FALSE(log.Has("done OnFileDeleted success=1"));
    EXPECT_THAT(server.Commands(), Not(Contains("DELE other")));
}

TEST_F(Commands, ArgumentWithALineBreakIsRefusedWithoutReachingTheServer) {
    server.AcceptLogin().Expect("MKD after").Reply("257 Created\r\n").WaitForClientClose();
    LogIn();
    // The argument would reach the server as MKD x followed by a separate DELE precious, so the
    // whole command is held back rather than cut at the line break.
    ftp.MakeDirectory("x\r\nDELE precious");
    ASSERT_TRUE(log.WaitFor("done OnDirectoryCreated success=0")) << Dump();
    // For the caller this ends just like a refusal by the server, with ready and success=0, except
    // that the info entry carries a text.
    EXPECT_THAT(TranscriptFrom(4),
                ElementsAre("info ftpiCommandFailed Command not sent: an argument holds a line break",
                            "ready", "done OnDirectoryCreated success=0"));
    // The refused request must leave no trace: this MKD is the first command the server sees after
    // the login.
    ftp.MakeDirectory("after");
    ASSERT_TRUE(log.WaitFor("done OnDirectoryCreated success=1")) << Dump();
    EXPECT_THAT(server.Commands(), Not(Contains("DELE precious")));
    EXPECT_THAT(server.Failures(), IsEmpty());
}

TEST_F(Commands, ServerThatStopsAnsweringTimesOut) {
    // The server stays silent for five seconds, well beyond the reply time-out of one second set
    // below.
    server.AcceptLogin().Expect("MKD x").Pause(5000);
    ftp.SetTimeOutReply(1);
    LogIn();
    ftp.MakeDirectory("x");
    ASSERT_TRUE(log.WaitFor("quit", 5000)) << Dump();
    // After a time-out the session is given up: neither ready nor OnDirectoryCreated is reported,
    // so a caller has to treat quit as the end of the request too.
    EXPECT_THAT(TranscriptFrom(4), ElementsAre("error 8 Error", "quit"));
    EXPECT_FALSE(ftp.Busy());
    EXPECT_FALSE(ftp.FtpConnected());
}

TEST_F(Commands, IdleSessionDoesNotTimeOut) {
    server.AcceptLogin().Expect("MKD x").Reply("257 ok\r\n").WaitForClientClose();
    // With two seconds here, the three seconds of idling below would end the session if the
    // time-out also ran while no reply is awaited.
    ftp.SetTimeOutReply(2);
    LogIn();
    // Time passing is what is tested here: the reply time-out, and the second of the watch that would see it,
    // go by without a request. The server then answers at once, two seconds inside the time-out.
    ASSERT_TRUE(test::PumpPastTimer(3000, [&] { return log.Events().size(); }));
    EXPECT_FALSE(log.Has("quit")) << Dump();
    ftp.MakeDirectory("x");
    ASSERT_TRUE(log.WaitFor("done OnDirectoryCreated success=1", 5000)) << Dump();
}

TEST_F(Commands, ServiceClosingInTheMiddleOfASession) {
    server.AcceptLogin().Expect("MKD x").Reply("421 Service closing\r\n").CloseControl();
    LogIn();
    ftp.MakeDirectory("x");
    ASSERT_TRUE(log.WaitFor("quit")) << Dump();
    // The 421 is first handled as an ordinary refusal of MKD, with its own ready and done entries.
    // The close that follows then adds the disconnect, so ready appears twice.
    EXPECT_THAT(TranscriptFrom(4),
                ElementsAre("info ftpiCommandFailed", "ready", "done OnDirectoryCreated success=0",
                            "info ftpiDisconnected Disconnected", "ready", "quit"));
    EXPECT_FALSE(ftp.FtpConnected());
}

TEST(Connecting, RefusedConnectionEndsWithTheErrorAndTwoQuits) {
    TLumoFtp ftp;
    test::FtpEventRecorder log(ftp);
    ftp.SetFtpServer("127.0.0.1");
    ftp.SetFtpPort(test::UnusedLoopbackPort());
    // True means that the attempt has started, not that it succeeded. The refusal arrives later
    // through the events.
    EXPECT_TRUE(ftp.Login());
    // The third argument is the number of quit entries to wait for. Waiting for one could compare
    // the transcript before the second has been added.
    ASSERT_TRUE(log.WaitFor("quit", 5000, 2));
    EXPECT_EQ(log.Transcript(), (Lines{"error 12 Connection Refused", "quit", "quit"}));
    EXPECT_FALSE(ftp.FtpConnected());
    EXPECT_EQ(ftp.LastFtpError(), FtpError::ftpeConnectionRefused);
}

TEST(Connecting, HostNameIsLookedUpThenConnected) {
    // Declared before ftp and therefore destroyed after it, as in the other lookup tests.
    test::FakeHostResolver resolver;
    resolver.Answer("ftp.test", inet_addr("127.0.0.1"));
    test::FakeFtpServer server;
    server.AcceptLogin();
    server.Start();
    TLumoFtp ftp;
    test::FtpEventRecorder log(ftp);
    ftp.SetFtpServer("ftp.test");
    ftp.SetFtpPort(server.Port());
    // Login returns false here although the login succeeds in the end, so with a host name the
    // return value alone does not tell a caller that it failed.
    EXPECT_FALSE(ftp.Login()) << "a lookup is not yet a connection";
    ASSERT_TRUE(log.WaitFor("done OnLoggedIn success=1"));
    EXPECT_EQ(log.Transcript().front(), "info ftpiResolving ftp.test");
    // The address found by the lookup is announced before connecting. A literal address skips the
    // lookup, as the transcripts starting with ftpiConnected show.
    EXPECT_EQ(log.Transcript()[1], "info ftpiConnecting 127.0.0.1");
    EXPECT_EQ(ftp.IPAddress(), "127.0.0.1");
}

TEST(Connecting, FailedLookupEndsWithAddressResolution) {
    test::FakeHostResolver resolver;
    resolver.Fail("nowhere.test", wsa::kHOST_NOT_FOUND);
    TLumoFtp ftp;
    test::FtpEventRecorder log(ftp);
    ftp.SetFtpServer("nowhere.test");
    EXPECT_FALSE(ftp.Login());
    // A failed lookup ends with two quit entries, like a refused connection, whereas the time-outs
    // below end with one.
    ASSERT_TRUE(log.WaitFor("quit", 3000, 2));
    EXPECT_EQ(log.Transcript(), (Lines{"info ftpiResolving nowhere.test", "error 16 Address resolution error",
                                       "quit", "quit"}));
}

TEST(Connecting, HungLookupTimesOut) {
    test::FakeHostResolver resolver;
    // This lookup never gets an answer, so nothing but the time-out set by SetTimeOutArp can end
    // the login.
    resolver.Hang("slow.test");
    TLumoFtp ftp;
    test::FtpEventRecorder log(ftp);
    ftp.SetTimeOutArp(1);
    ftp.SetFtpServer("slow.test");
    ftp.Login();
    ASSERT_TRUE(log.WaitFor("quit", 4000));
    EXPECT_EQ(log.Transcript(), (Lines{"info ftpiResolving slow.test", "error 8 Error", "quit"}));
}

TEST(Connecting, ConnectThatNeverCompletesTimesOut) {
    test::StalledListener stalled;
    TLumoFtp ftp;
    test::FtpEventRecorder log(ftp);
    // The connect time-out is separate from those for lookup and reply, though all three are
    // reported as error 8.
    ftp.SetTimeOutConnect(1);
    ftp.SetFtpServer("127.0.0.1");
    ftp.SetFtpPort(stalled.Port());
    ftp.Login();
    ASSERT_TRUE(log.WaitFor("quit", 4000));
    EXPECT_EQ(log.Transcript(), (Lines{"error 8 Error", "quit"}));
}

} // namespace
} // namespace lumo
