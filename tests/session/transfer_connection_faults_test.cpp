// The transfer connections' faults against pyftpdlib and vsftpd behind a relay: a server that turns the
// third connection away (421, or a refused login), connections cut in the middle of a file both ways, and
// the pool closing a connection left idle.
#include "tests/session/transfer_runner_fixture.h"
#include "tests/support/fake_ftp_server.h"
#include "tests/support/ftp_fault_relay.h"

#include <algorithm>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace lumo::test {
namespace {

using ::testing::AnyOf;
using ::testing::Contains;
using ::testing::Each;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;
using ::testing::StartsWith;

// Puts a relay between the client and the real server. Tests that connect to the relay's port can
// have transfers cut, count the connections and read back the commands that were sent.
class TransferConnectionFaultTest : public TransferRunnerServerTest {
protected:
    void SetUp() override {
        TransferRunnerServerTest::SetUp();
        // A failed ASSERT or a skip in the base SetUp returns only from that function, so it has
        // to be asked for here before the server is used.
        if (HasFatalFailure() || IsSkipped())
            return;
        std::string error;
        ASSERT_TRUE(relay_.Start(Server().Address(), Server().Port(), &error)) << error;
    }

    // Whether a command starting with `prefix` went over any control connection from `first` on.
    bool SentFrom(int first, const std::string& prefix) const {
        // Connections are numbered from 1 and the last one is included. When `first` lies beyond
        // the last, the loop does not run and the answer is false.
        for (int number = first; number <= relay_.ControlConnections(); ++number)
            for (const std::string& command : relay_.Commands(number))
                if (command.starts_with(prefix))
                    return true;
        return false;
    }

    FtpFaultRelay relay_;
};

// One way for a server to refuse a connection, played by a scripted server: either at the
// greeting, before any login, or in answer to the password.
struct TurnAway {
    const char* name;
    std::function<void(FakeFtpServer&)> script;
};

TEST_P(TransferConnectionFaultTest, ThirdConnectionTurnedAwayLowersTheLimitAndTheSetCompletes) {
    const TurnAway cases[] = {
        {"421 greeting",
         [](FakeFtpServer& server) {
             server.Reply("421 Too many connections, try later.\r\n").CloseControl();
         }},
        {"530 login",
         [](FakeFtpServer& server) {
             server.Greet()
                 .Expect("USER")
                 .Reply("331 Password required.\r\n")
                 .Expect("PASS")
                 .Reply("530 Too many users logged in.\r\n")
                 .Expect("QUIT")
                 .Reply("221 Goodbye.\r\n")
                 .CloseControl();
         }},
    };
    constexpr int kFiles = 9;
    // Size and pattern differ from file to file, so content that ended up under the wrong name
    // would not compare equal.
    for (int i = 0; i < kFiles; ++i)
        Write(DiskPath("f" + std::to_string(i)), PatternBytes(400000 + i, static_cast<std::uint32_t>(i + 1)));
    for (const TurnAway& row : cases) {
        SCOPED_TRACE(row.name);
        FakeFtpServer turnedAway;
        row.script(turnedAway);
        turnedAway.Start();
        // A relay of its own for each row, because connections are counted from its start and the
        // third one has to be the one turned away.
        FtpFaultRelay relay;
        std::string error;
        ASSERT_TRUE(relay.Start(Server().Address(), Server().Port(), &error)) << error;
        // The first two connections reach the real server; the third gets the scripted refusal.
        relay.SendConnectionTo(3, turnedAway.Port());
        list_.Clear();
        log_.clear();
        Begin(3, relay.Port());
        std::vector<QueuedTransfer> set;
        const std::string back = LocalPath(std::string("back ") + row.name);
        MakeDir(back);
        for (int i = 0; i < kFiles; ++i)
            set.push_back(File(QueueDirection::Download, back + "/f" + std::to_string(i),
                               RemoteDir() + "/f" + std::to_string(i)));
        runner_->Add(set);
        ASSERT_TRUE(WaitForAll());
        EXPECT_THAT(Failures(), IsEmpty());
        for (int i = 0; i < kFiles; ++i)
            EXPECT_EQ(CompareFiles(DiskPath("f" + std::to_string(i)), back + "/f" + std::to_string(i)), "")
                << i;
        // Three connections were asked for and one was refused, so the limit drops to two and the
        // nine files finish over those. The log's numbers run one ahead of the relay's: its
        // connection 4 is the relay's third, just as the idle test below finds [2] for the relay's
        // first.
        EXPECT_EQ(pool_->Most(), 2);
        EXPECT_THAT(LogLinesWith("The server turned away transfer connection 4"), SizeIs(1));
        EXPECT_THAT(LogLinesWith("transfers go on over 2 connections"), SizeIs(1));
        EXPECT_EQ(relay.ControlConnections(), 3) << "no further connection is tried";
        EXPECT_TRUE(turnedAway.WaitDone(10000));
        EXPECT_THAT(turnedAway.Failures(), IsEmpty());
        // The runner goes first, then the pool, and both before the relay and scripted server of
        // this row leave scope.
        runner_.reset();
        pool_.reset();
    }
}

// The order says whether the data and control connections end together or the data first, which
// changes what the client sees and how much of the file it holds.
struct Cut {
    QueueDirection direction;
    FtpFaultRelay::CutOrder order;
    const char* name;
};
// A download whose data ends before its control connection is a short file to the engine.
const Cut kCuts[] = {{QueueDirection::Download, FtpFaultRelay::CutOrder::AllAtOnce, "download"},
                     {QueueDirection::Download, FtpFaultRelay::CutOrder::DataFirst, "download-data-first"},
                     {QueueDirection::Upload, FtpFaultRelay::CutOrder::AllAtOnce, "upload"}};

// The first two attempts are cut after 300,000 bytes each and the third runs to the end of the
// 2,000,000, so each row expects two cuts, two drop messages and three connections.
TEST_P(TransferConnectionFaultTest, CutMidFileReconnectsAndResumesByteExact) {
    constexpr std::int64_t kSize = 2'000'000;
    constexpr std::int64_t kCutAfter = 300'000;
    for (const Cut& row : kCuts) {
        SCOPED_TRACE(row.name);
        const std::string name = std::string("cut-") + row.name;
        const std::string source =
            row.direction == QueueDirection::Download ? DiskPath(name) : LocalPath(name);
        const std::string target =
            row.direction == QueueDirection::Download ? LocalPath(name) : DiskPath(name);
        const std::string bytes = PatternBytes(kSize, 21);
        Write(source, bytes);
        // The relay serves all the rows and its counters keep rising, so each row compares with
        // the values at its start.
        const int before = relay_.ControlConnections();
        const int cutsBefore = relay_.Cuts();
        relay_.CutTransfersAfter(kCutAfter, 2, row.order);
        list_.Clear();
        log_.clear();
        Begin(1, relay_.Port());
        runner_->SetReconnectPause(std::chrono::milliseconds(5));
        // At each drop, what a download left beside its target is the start of the file, which the
        // resume's overlap checks.
        std::vector<std::int64_t> partSizes;
        onLog_ = [&](const std::string& line) {
            if (row.direction != QueueDirection::Download || !line.starts_with("The connection dropped"))
                return;
            // None when the engine saw the connection go before any data: it removes a file it began.
            const std::optional<std::string> part = ReadWholeFile(LocalPath(name + ".part"));
            if (part) {
                EXPECT_TRUE(SameBytes(part, std::string_view(bytes).substr(0, part->size())));
            }
            // A missing part is recorded as 0, so the list still has one entry per drop.
            partSizes.push_back(part ? static_cast<std::int64_t>(part->size()) : 0);
        };
        runner_->Add({File(row.direction, LocalPath(name), RemoteDir() + "/" + name)});
        ASSERT_TRUE(WaitForAll());
        // The hook refers to variables of this pass of the loop, so it is cleared before they go.
        onLog_ = {};
        EXPECT_THAT(Failures(), IsEmpty());
        EXPECT_EQ(CompareFiles(source, target), "");
        EXPECT_EQ(relay_.Cuts() - cutsBefore, 2);
        EXPECT_THAT(LogLinesWith("The connection dropped"), SizeIs(2));
        EXPECT_EQ(relay_.ControlConnections() - before, 3) << "a new connection after each cut";
        if (row.direction == QueueDirection::Download) {
            ASSERT_THAT(partSizes, SizeIs(2));
            // With the data's end seen first, the client held all that passed; the second attempt went on
            // from there, less the overlap it checked.
            if (row.order == FtpFaultRelay::CutOrder::DataFirst) {
                // The first attempt leaves 300,000 bytes. The second starts one overlap earlier
                // and again gets 300,000, so it ends at 600,000 less the overlap.
                EXPECT_EQ(partSizes,
                          (std::vector<std::int64_t>{kCutAfter, 2 * kCutAfter - TLumoFtp::kResumeOverlap}));
            }
            // A part is kept where the client read some of the data before it saw the connection go.
            if (std::any_of(partSizes.begin(), partSizes.end(), [](std::int64_t size) { return size > 0; })) {
                // before + 1 is the first connection of this row, so before + 2 is the first that
                // could resume.
                EXPECT_TRUE(SentFrom(before + 2, "REST ")) << "resumed, not started over";
            }
        } else {
            // An upload can be resumed by appending or by a restart offset; either one shows that
            // the file was not sent again from the start.
            EXPECT_TRUE(SentFrom(before + 2, "APPE ") || SentFrom(before + 2, "REST "))
                << "resumed, not started over";
        }
        runner_.reset();
        pool_.reset();
    }
}

TEST_P(TransferConnectionFaultTest, FourthDropFailsTheRowWithTheReason) {
    for (const Cut& row : kCuts) {
        SCOPED_TRACE(row.name);
        const std::string name = std::string("drops-") + row.name;
        Write(row.direction == QueueDirection::Download ? DiskPath(name) : LocalPath(name),
              PatternBytes(1'000'000, 5));
        const int cutsBefore = relay_.Cuts();
        // Far more cuts than the row can use up. Four attempts of 100,000 bytes cannot finish a
        // file of 1,000,000, so the transfer ends by the limit on drops and not by success.
        relay_.CutTransfersAfter(100'000, 100, row.order);
        list_.Clear();
        log_.clear();
        Begin(1, relay_.Port());
        runner_->SetReconnectPause(std::chrono::milliseconds(1));
        runner_->Add({File(row.direction, LocalPath(name), RemoteDir() + "/" + name)});
        ASSERT_TRUE(WaitForAll());
        // Stops the test here if the row is missing, since the next line reads the first element.
        ASSERT_THAT(list_.Rows(), SizeIs(1));
        const QueuedTransfer& transfer = list_.Rows()[0].transfer;
        EXPECT_EQ(transfer.state, QueueState::Failed);
        EXPECT_THAT(transfer.reason, HasSubstr("the connection dropped 4 times"));
        // What the engine saw: the control connection's end, the data connection's failure, or a short file.
        EXPECT_THAT(transfer.reason,
                    AnyOf(StartsWith("the connection closed"), StartsWith("The data connection failed"),
                          StartsWith("Connection reset by remote side"),
                          StartsWith("the local file ends at")));
        // Four attempts were cut, but only the first three drops led to another try, hence three
        // messages about going on.
        EXPECT_EQ(relay_.Cuts() - cutsBefore, 4);
        EXPECT_THAT(LogLinesWith("goes on in"), SizeIs(3));
        // Takes back the cuts still outstanding, so that none is left armed when this row is over.
        relay_.CutTransfersAfter(0, 0);
        runner_.reset();
        pool_.reset();
    }
}

TEST_P(TransferConnectionFaultTest, IdleConnectionQuitsAndLaterWorkOpensANewOne) {
    Write(DiskPath("one"), PatternBytes(50000, 1));
    Write(DiskPath("two"), PatternBytes(60000, 2));
    // Two connections are allowed, but a single file needs only one, so the relay's connection 1
    // is the one that falls idle.
    Begin(2, relay_.Port());
    pool_->SetIdleTime(std::chrono::milliseconds(20));
    runner_->Add({File(QueueDirection::Download, LocalPath("one"), RemoteDir() + "/one")});
    ASSERT_TRUE(WaitForAll());
    ASSERT_TRUE(
        PumpUntil([this] { return pool_->Open() == 0 && relay_.OpenControlConnections() == 0; }, 30000))
        << "open: " << pool_->Open() << ", at the relay: " << relay_.OpenControlConnections();
    EXPECT_THAT(relay_.Commands(1), Contains("QUIT"));
    EXPECT_THAT(LogLinesWith("[2] Closing the idle transfer connection"), SizeIs(1));

    runner_->Add({File(QueueDirection::Download, LocalPath("two"), RemoteDir() + "/two")});
    ASSERT_TRUE(WaitForAll());
    EXPECT_THAT(Failures(), IsEmpty());
    EXPECT_EQ(CompareFiles(DiskPath("one"), LocalPath("one")), "");
    EXPECT_EQ(CompareFiles(DiskPath("two"), LocalPath("two")), "");
    // One connection for each file: the closed one was not used again, and the second file opened
    // just one more.
    EXPECT_EQ(relay_.ControlConnections(), 2);
    // Log lines carry the connection's number in brackets in front, so a line that ends right
    // after the bracket and space would have no message.
    EXPECT_THAT(log_, Each(Not(EndsWith("] ")))) << "no line without its text";
}

// Runs the tests above once for each of the servers, as replies and the timing of a close can
// differ between them.
INSTANTIATE_TEST_SUITE_P(Servers, TransferConnectionFaultTest, BothServers(), ServerKindNamer());

} // namespace
} // namespace lumo::test
