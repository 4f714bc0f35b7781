// Replies against the scripted server: odd, endless or cut short, and commands that are never sent.
#include "tests/ftp/transfer_fake_server.h"
#include "tests/support/event_loop_wait.h"
#include "tests/support/test_files.h"

#include <gmock/gmock.h>

namespace lumo::test {
namespace {

using ::testing::Contains;
using ::testing::Not;

class Replies : public TransferFakeServerSession {};

TEST_F(Replies, ControlConnectionLostInTheMiddleOfAMultiLineReply) {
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
    ASSERT_TRUE(PumpUntil([&] { return log.Received().find("200 ok") != std::string::npos; }, 3000));
    EXPECT_THAT(server.Commands(), Not(Contains("PASS secret")));
    for (const std::string& line : log.Sent())
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
}

TEST_F(Replies, OddRepliesAreDispatchedAndNothingBreaks) {
    std::string withNul = "257 \"x\"";
    withNul += '\0';
    withNul += " created\r\n";
    server.AcceptLogin().Expect("MKD a").Reply("2\r\n").Expect("MKD b").Reply(withNul).Expect("MKD c").Reply(
        "257 \xFF\xF4\xFF\xF2 telnet bytes\r\n");
    LogIn();
    ftp.MakeDirectory("a");
    ASSERT_TRUE(log.WaitFor("done OnDirectoryCreated success=1")) << Dump();
    ftp.MakeDirectory("b");
    ASSERT_TRUE(log.WaitFor("done OnDirectoryCreated success=1", 5000, 2)) << Dump();
    ftp.MakeDirectory("c");
    ASSERT_TRUE(log.WaitFor("done OnDirectoryCreated success=1", 5000, 3)) << Dump();
}

TEST_F(Replies, EndlessReplyIsFatal) {
    server.AcceptLogin().Expect("MKD a").Reply(std::string(1000000, 'x')).WaitForClientClose();
    LogIn();
    ftp.MakeDirectory("a");
    ASSERT_TRUE(log.WaitFor("quit", 10000)) << Dump();
    EXPECT_TRUE(log.Has("error 13 Error"));
    EXPECT_FALSE(ftp.Busy());
}

} // namespace
} // namespace lumo::test
