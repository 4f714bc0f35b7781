// Transfer sets over connections of their own against pyftpdlib and vsftpd: trees both ways byte for byte
// over three connections, two downloads moving at once, and the overwrite question asked one at a time.
#include "session/file_facts.h"
#include "tests/session/transfer_runner_fixture.h"
#include "tests/support/ftp_fault_relay.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace lumo::test {
namespace {

using ::testing::AnyOf;
using ::testing::Contains;
using ::testing::Each;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

TEST_P(TransferRunnerServerTest, TreeGoesUpAndComesBackOverThreeConnections) {
    const std::string src = LocalPath("src");
    MakeDir(src);
    const char* names[] = {"a.bin", "b.bin", "empty.bin", "D/c.bin", "D/d.bin", "D/S/e.bin", "D/S/f.bin"};
    MakeDir(src + "/D");
    MakeDir(src + "/D/S");
    MakeDir(src + "/E");
    std::uint32_t seed = 1;
    for (const char* name : names) {
        Write(src + "/" + name,
              std::string(name) == "empty.bin" ? "" : PatternBytes(300000 + seed * 7, seed));
        ++seed;
    }

    // The first uploads wait at the relay until the third connection is in, so that all three take part
    // however fast the files go.
    FtpFaultRelay relay;
    std::string error;
    ASSERT_TRUE(relay.Start(Server().Address(), Server().Port(), &error)) << error;
    relay.HoldDataUntil(3);
    Begin(3, relay.Port());
    runner_->Add({Folder(QueueDirection::Upload, src, RemoteDir() + "/tree")});
    ASSERT_TRUE(WaitForAll());
    EXPECT_THAT(Failures(), IsEmpty());
    for (const char* name : names)
        EXPECT_EQ(CompareFiles(src + "/" + name, DiskPath(std::string("tree/") + name)), "") << name;
    EXPECT_TRUE(IsDirectory(DiskPath("tree/E")));

    const std::string back = LocalPath("back");
    list_.Clear();
    runner_->Add({Folder(QueueDirection::Download, back, RemoteDir() + "/tree")});
    ASSERT_TRUE(WaitForAll());
    EXPECT_THAT(Failures(), IsEmpty());
    for (const char* name : names)
        EXPECT_EQ(CompareFiles(src + "/" + name, back + "/" + name), "") << name;
    EXPECT_TRUE(IsDirectory(back + "/E"));
    EXPECT_EQ(Numbers(), (std::set<std::string>{"[2]", "[3]", "[4]"})) << "three connections took part";
    EXPECT_LE(pool_->Open(), 3);
    // The conversation in whole lines, as the browsing connection's: no line end kept, no reply cut.
    EXPECT_THAT(log_, Each(Not(AnyOf(HasSubstr("\r"), HasSubstr("\n")))));
    EXPECT_THAT(log_, Contains(StartsWith("[2] 230")));
}

TEST_P(TransferRunnerServerTest, TwoDownloadsMoveAtOnce) {
    const std::int64_t size = 48 * 1024 * 1024;
    Write(DiskPath("one.bin"), PatternBytes(size, 11));
    Write(DiskPath("two.bin"), PatternBytes(size, 12));
    // The first file waits at the relay for the second connection, so that both move at once.
    FtpFaultRelay relay;
    std::string error;
    ASSERT_TRUE(relay.Start(Server().Address(), Server().Port(), &error)) << error;
    relay.HoldDataUntil(2);
    Begin(2, relay.Port());
    // The rows that report progress, in order, one entry per change of row.
    std::vector<std::uint64_t> reports;
    QObject::connect(&list_, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& from, const QModelIndex&) {
                         const TransferRow& row = list_.Rows()[static_cast<std::size_t>(from.row())];
                         if (row.transfer.state == QueueState::InTransit && row.transfer.done > 0 &&
                             (reports.empty() || reports.back() != row.id))
                             reports.push_back(row.id);
                     });
    runner_->Add({File(QueueDirection::Download, LocalPath("one.bin"), RemoteDir() + "/one.bin"),
                  File(QueueDirection::Download, LocalPath("two.bin"), RemoteDir() + "/two.bin")});
    ASSERT_TRUE(WaitForAll());
    EXPECT_THAT(Failures(), IsEmpty());
    EXPECT_EQ(CompareFiles(DiskPath("one.bin"), LocalPath("one.bin")), "");
    EXPECT_EQ(CompareFiles(DiskPath("two.bin"), LocalPath("two.bin")), "");
    EXPECT_GE(reports.size(), 3u) << "the reports of the two files interleave";
}

TEST_P(TransferRunnerServerTest, OverwriteQuestionOneAtATimeAndAllHoldsForTheSet) {
    for (const char* name : {"a.bin", "b.bin", "c.bin"}) {
        Write(DiskPath(name), PatternBytes(20000, 3));
        Write(LocalPath(name), "old");
    }
    Begin(2);
    std::vector<QueuedTransfer> set;
    for (const char* name : {"a.bin", "b.bin", "c.bin"})
        set.push_back(File(QueueDirection::Download, LocalPath(name), RemoteDir() + "/" + name));
    const std::int64_t listed = 1766300000; // the time the remote pane's listing gave
    runner_->Add(set, {listed, listed, listed});
    ASSERT_TRUE(PumpUntil([this] { return !questions_.open.empty(); }, 30000));
    ASSERT_TRUE(HandleEventsUntilSettled([this] { return questions_.asked.size(); }));
    EXPECT_EQ(questions_.asked, std::vector<std::string>{LocalPath("a.bin")}) << "one question at a time";
    const TransferConflict& conflict = questions_.conflicts.front();
    EXPECT_EQ(conflict.target.size, 3) << "the question shows the file in the way";
    EXPECT_FALSE(conflict.target.dateText.empty());
    EXPECT_EQ(conflict.source.dateText, LocalTimeFacts(0, listed).dateText)
        << "and the file that comes, at the time its listing gave";
    EXPECT_FALSE(conflict.source.dateText.empty());
    questions_.Answer({TOverwriteChoice::ocAll, {}});
    ASSERT_TRUE(WaitForAll());
    EXPECT_EQ(questions_.asked.size(), 1u) << "All holds for the rest of the set";
    EXPECT_THAT(Failures(), IsEmpty());
    for (const char* name : {"a.bin", "b.bin", "c.bin"})
        EXPECT_EQ(CompareFiles(DiskPath(name), LocalPath(name)), "") << name;
}

INSTANTIATE_TEST_SUITE_P(Servers, TransferRunnerServerTest, BothServers(), ServerKindNamer());

} // namespace
} // namespace lumo::test
