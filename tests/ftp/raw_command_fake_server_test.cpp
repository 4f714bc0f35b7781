// Commands the user types (SendCommand), against the scripted server: whatever the server answers between
// operations, refusals included, is its answer to that command; the session goes on.
#include "tests/ftp/fake_server_session.h"
#include "tests/support/event_loop_wait.h"

#include <gmock/gmock.h>

namespace lumo {
namespace {

using test::FakeFtpServer;
using test::PumpUntil;
using ::testing::IsEmpty;

// What the session did before the raw command, and the server's answer to it.
struct RawCase {
    std::string id;
    bool listFirst; // a listing leaves the engine in its listing state
    std::string reply;
};

void PrintTo(const RawCase& c, std::ostream* out) {
    *out << c.id;
}

class RawCommand : public test::FakeServerSession, public ::testing::WithParamInterface<RawCase> {};

TEST_P(RawCommand, AnyAnswerIsTheServersAndTheSessionGoesOn) {
    const RawCase& c = GetParam();
    server.AcceptLogin();
    if (c.listFirst) {
        server.Expect("PWD")
            .Reply("257 \"/pub\" is current\r\n")
            .Expect("TYPE A")
            .Reply("200 Type set\r\n")
            .AcceptPort()
            .Expect("LIST")
            .Reply("150 Here it comes\r\n")
            .ConnectData()
            .SendData("-rw-r--r-- 1 o g 5 Jan 1 2020 a.txt\r\n")
            .CloseData()
            .Reply("226 Done\r\n");
    }
    server.Expect("FOO")
        .Reply(c.reply)
        .Expect("CWD sub")
        .Reply("250 Directory changed\r\n")
        .Expect("QUIT")
        .Reply("221 Bye\r\n")
        .CloseControl();
    LogIn();
    if (c.listFirst) {
        ftp.ListDirectory();
        ASSERT_TRUE(log.WaitFor("done OnListingDone success=1")) << Dump();
    }
    ftp.SendCommand("FOO");
    ASSERT_TRUE(PumpUntil([&] { return ftp.State() == TLumoFtp::stIdle; }, 5000)) << Dump();
    EXPECT_TRUE(ftp.FtpConnected());
    ftp.ChangeDirectory("sub");
    ASSERT_TRUE(log.WaitFor("done OnDirectoryChanged success=1")) << Dump();
    ftp.Quit();
    ASSERT_TRUE(log.WaitFor("quit")) << Dump();
    EXPECT_THAT(log.Errors(), IsEmpty()) << Dump();
    EXPECT_TRUE(server.WaitDone(5000));
    EXPECT_THAT(server.Failures(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Answers, RawCommand,
    ::testing::Values(RawCase{"RefusedAfterTheLogin", false, "500 Unknown command.\r\n"},
                      RawCase{"RefusedAfterAListing", true, "500 Unknown command.\r\n"},
                      RawCase{"NotImplementedAfterAListing", true, "502 Not implemented.\r\n"},
                      RawCase{"AcceptedAfterAListing", true, "200 Fine.\r\n"},
                      RawCase{"MultiLineAfterAListing", true, "214-Help follows\r\n FOO BAR\r\n214 End\r\n"},
                      RawCase{"PreliminaryThenFinal", true, "150 Working\r\n226 Done\r\n"}),
    [](const auto& row) { return row.param.id; });

} // namespace
} // namespace lumo
