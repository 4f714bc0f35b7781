// Replies against the scripted server: odd, endless or cut short, and commands that are never sent.
#include "tests/ftp/transfer_fake_server.h"
#include "tests/support/event_loop_wait.h"
#include "tests/support/test_files.h"

#include <gmock/gmock.h>

namespace lumo::test {
namespace {

using ::testing::Contains;
using ::testing::Not;

// Plays scripted server replies to the engine and checks how it reports them or ends the session.
// Each test first queues on the server the commands to expect and the replies to give, then logs
// in, issues the command and waits for a line in the log. Where the session has to end, that line
// is "quit".
class Replies : public TransferFakeServerSession {};

TEST_F(Replies, ControlConnectionLostInTheMiddleOfAMultiLineReply) {
    // The hyphen after 257 opens a multi-line reply, and the connection closes in the middle of
    // its second line, so the closing "257 " line never comes.
    server.AcceptLogin().Expect("MKD x").Reply("257-Creating\r\n257-still").CloseControl();
    LogIn();
    ftp.MakeDirectory("x");
    ASSERT_TRUE(log.WaitFor("quit")) << Dump();
    EXPECT_FALSE(ftp.Busy());
}

TEST_F(Replies, RawCommandWithALineBreakIsNotSent) {
    server.AcceptLogin().Expect("NOOP").Reply("200 ok\r\n").WaitForClientClose();
    LogIn();
    ftp.SendCommand("NOOP\r\nPASS secret");
    EXPECT_TRUE(log.Has("info ftpiCommandFailed Command not sent: it holds a line break"));
    ftp.SendCommand("NOOP");
    // Commands travel in order on one connection. Once the valid NOOP is answered, a PASS sent
    // before it would already be in the server's list.
    ASSERT_TRUE(PumpUntil([&] { return log.Received().find("200 ok") != std::string::npos; }, 3000));
    EXPECT_THAT(server.Commands(), Not(Contains("PASS secret")));
    for (const std::string& line : log.Sent())
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
}

TEST_F(Replies, OddRepliesAreDispatchedAndNothingBreaks) {
    std::string withNul = "257 \"x\"";
    // The NUL is appended on its own because a string built from a literal would end at it.
    withNul += '\0';
    withNul += " created\r\n";
    server.AcceptLogin().Expect("MKD a").Reply("2\r\n").Expect("MKD b").Reply(withNul).Expect("MKD c").Reply(
        "257 \xFF\xF4\xFF\xF2 telnet bytes\r\n");
    LogIn();
    ftp.MakeDirectory("a");
    ASSERT_TRUE(log.WaitFor("done OnDirectoryCreated success=1")) << Dump();
    ftp.MakeDirectory("b");
    // The log isn't cleared between commands and the success text is the same each time, so the
    // last argument asks for its second occurrence.
    ASSERT_TRUE(log.WaitFor("done OnDirectoryCreated success=1", 5000, 2)) << Dump();
    ftp.MakeDirectory("c");
    ASSERT_TRUE(log.WaitFor("done OnDirectoryCreated success=1", 5000, 3)) << Dump();
}

TEST_F(Replies, EndlessReplyLineIsFatal) {
    // NOLINTNEXTLINE(bugprone-string-constructor): the line is meant to be far longer than the engine takes
    server.AcceptLogin().Expect("MKD a").Reply(std::string(10'000'000, 'x')).WaitForClientClose();
    LogIn();
    ftp.MakeDirectory("a");
    // Ten million bytes arrive without a line end, so the engine has to give up at its limit of
    // 65536 instead of waiting for one.
    ASSERT_TRUE(log.WaitFor("quit", 10000)) << Dump();
    EXPECT_TRUE(log.Has("error 13 the server sent a reply line longer than 65536 bytes")) << Dump();
    EXPECT_FALSE(ftp.Busy());
}

// Each byte that comes restarts the reply time-out, but a reply as a whole is bounded: by its lines, and
// by four reply time-outs from its first byte, whether its bytes come one by one or its lines one by one.
TEST_F(Replies, MultiLineReplyThatNeverEndsIsBoundedByItsLines) {
    // The loop adds one line more than kMaxReplyLines, and none of them starts with "211 ", which
    // would end the reply.
    std::string lines = "211-Status follows\r\n";
    for (int i = 0; i <= TLumoFtp::kMaxReplyLines; ++i)
        lines += " more\r\n";
    server.AcceptLogin().Expect("MKD a").Reply(lines).WaitForClientClose();
    LogIn();
    ftp.MakeDirectory("a");
    ASSERT_TRUE(log.WaitFor("quit", 10000)) << Dump();
    EXPECT_TRUE(log.Has("error 8 the server's reply did not end after 100000 lines")) << Dump();
    EXPECT_FALSE(log.Has("done OnDirectoryCreated success=1"));
    EXPECT_FALSE(ftp.Busy());
}

struct SlowReplyCase {
    std::string id;
    std::string reply;
    // Offsets into reply where a new piece starts, so n cuts make n + 1 pieces.
    std::vector<std::size_t> cuts;
};

class ReplyThatComesTooSlowly : public Replies, public ::testing::WithParamInterface<SlowReplyCase> {};

TEST_P(ReplyThatComesTooSlowly, EndsTheSessionAfterFourReplyTimeOuts) {
    // Pieces every 300 ms for over 10 seconds, never 1 second apart.
    server.AcceptLogin().Expect("MKD a").ReplyInPieces(GetParam().reply, GetParam().cuts, 300);
    ftp.SetTimeOutReply(1);
    LogIn();
    ftp.MakeDirectory("a");
    // The limit is four times the 1 second set above. Waiting 9 seconds leaves room for it but
    // ends before either reply would be complete.
    ASSERT_TRUE(log.WaitFor("quit", 9000)) << Dump();
    EXPECT_TRUE(log.Has("error 8 the server's reply did not end within 4 seconds")) << Dump();
    EXPECT_FALSE(log.Has("done OnDirectoryCreated success=1"));
}

// The 63 bytes make 63 pieces, so the last one comes after about 18.6 seconds.
SlowReplyCase ByteByByte() {
    const std::string reply = "257 \"a\" created, one byte at a time and never in time for it.\r\n";
    std::vector<std::size_t> cuts;
    for (std::size_t at = 1; at < reply.size(); ++at)
        cuts.push_back(at);
    return {"ByteByByte", reply, cuts};
}

SlowReplyCase LineByLine() {
    std::string reply = "257-Creating\r\n";
    std::vector<std::size_t> cuts;
    for (int i = 0; i < 40; ++i) {
        cuts.push_back(reply.size());
        reply += " still creating\r\n";
    }
    cuts.push_back(reply.size());
    reply += "257 Created\r\n";
    return {"LineByLine", reply, cuts};
}

INSTANTIATE_TEST_SUITE_P(Pieces, ReplyThatComesTooSlowly, ::testing::Values(ByteByByte(), LineByLine()),
                         [](const auto& row) { return row.param.id; });

} // namespace
} // namespace lumo::test
