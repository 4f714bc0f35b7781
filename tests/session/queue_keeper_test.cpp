// QueueKeeper: a server's rows restored at start, changes saved together a moment later, servers kept
// apart in the one file, and a damaged file set aside without stopping the start.
#include "session/queue_keeper.h"
#include "tests/support/event_loop_wait.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace lumo::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// Same address and port, different user: the two differ in the login alone, so rows must be kept
// apart by user as well.
const QueueServer kAlpha{"127.0.0.1", 2121, "alice"};
const QueueServer kBeta{"127.0.0.1", 2121, "bob"};

// The byte count follows the state: a finished row has all 1000 bytes, the others stop at 250, so
// a restore that lost partial progress would show up in the comparisons.
QueuedTransfer Row(const std::string& name, QueueState state, const std::string& reason = {}) {
    QueuedTransfer transfer;
    transfer.direction = QueueDirection::Download;
    transfer.localPath = "/home/alice/" + name;
    transfer.remotePath = "/pub/" + name;
    transfer.size = 1000;
    transfer.done = state == QueueState::Done ? 1000 : 250;
    transfer.state = state;
    transfer.reason = reason;
    return transfer;
}

class QueueKeeperTest : public testing::Test {
protected:
    // What the file holds for the server; nothing when it holds nothing for it.
    std::vector<QueuedTransfer> Saved(const QueueServer& server) const {
        // Loads the file again on each call, so the answer is what is on disk and not what a
        // keeper or list holds in memory.
        for (const ServerQueue& queue : LoadQueueFile(file_).queues)
            if (queue.server == server)
                return queue.transfers;
        return {};
    }

    // Must stay above file_, whose initialiser uses it: members are initialised in the order of
    // their declaration.
    TempDir dir_{"queue-keeper"};
    std::filesystem::path file_ = dir_.Join("state/lumoftp/queue");
};

TEST_F(QueueKeeperTest, RestoresOnlyItsServersRowsWithTheOneInTransitQueuedAgain) {
    const std::vector<QueuedTransfer> alpha = {
        Row("a", QueueState::InTransit), Row("b", QueueState::Failed, "gone"), Row("c", QueueState::Done)};
    ASSERT_EQ(SaveServerQueue(file_, {kAlpha, alpha}), "");
    // The second save goes to the same file and must leave the rows of the first server in place.
    ASSERT_EQ(SaveServerQueue(file_, {kBeta, {Row("z", QueueState::Queued)}}), "");

    TransferList list;
    QueueKeeper keeper(list, kAlpha, file_);
    EXPECT_EQ(keeper.Restore(), "");
    std::vector<QueuedTransfer> expected = alpha;
    // Only the state changes: the interrupted row keeps its 250 bytes done, and the failed and
    // finished rows come back as they were.
    expected[0].state = QueueState::Queued;
    EXPECT_EQ(list.Transfers(), expected);
}

TEST_F(QueueKeeperTest, ChangesAreSavedTogetherAMomentLater) {
    TransferList list;
    QueueKeeper keeper(list, kAlpha, file_);
    ASSERT_EQ(keeper.Restore(), "");
    const std::vector<std::uint64_t> ids = list.Append(
        {Row("a", QueueState::Queued), Row("b", QueueState::Queued), Row("c", QueueState::Queued)});
    // The rows go in as a, b, c. Marking b as failed leaves the order alone, and moving c to the
    // top gives c, a, b, which is why the checks below look for c at index 0 and the reason at
    // index 2.
    list.SetState(ids[1], QueueState::Failed, "refused");
    list.MoveToTop(ids[2]);
    EXPECT_FALSE(std::filesystem::exists(file_)) << "nothing is written while the changes come";
    ASSERT_TRUE(PumpUntil([&] { return Saved(kAlpha) == list.Transfers(); }, 10000));
    EXPECT_EQ(Saved(kAlpha)[0].remotePath, "/pub/c");
    EXPECT_EQ(Saved(kAlpha)[2].reason, "refused");
    EXPECT_EQ(keeper.LastError(), "");
}

TEST_F(QueueKeeperTest, ChangeJustBeforeTheEndIsSaved) {
    TransferList list;
    {
        // The inner block ends the keeper while the list still lives, and the event loop never
        // runs in between, so the row can only reach the file as the keeper goes.
        QueueKeeper keeper(list, kAlpha, file_);
        ASSERT_EQ(keeper.Restore(), "");
        list.Append({Row("a", QueueState::Queued)});
    }
    EXPECT_THAT(Saved(kAlpha), ElementsAre(Row("a", QueueState::Queued)));
}

TEST_F(QueueKeeperTest, TwoServersKeepTheirRowsApart) {
    TransferList alphaList;
    TransferList betaList;
    QueueKeeper alpha(alphaList, kAlpha, file_);
    QueueKeeper beta(betaList, kBeta, file_);
    ASSERT_EQ(alpha.Restore(), "");
    ASSERT_EQ(beta.Restore(), "");
    alphaList.Append({Row("a", QueueState::Queued)});
    betaList.Append({Row("x", QueueState::Queued), Row("y", QueueState::Skipped, "cancelled")});
    EXPECT_EQ(alpha.Flush(), "");
    EXPECT_EQ(beta.Flush(), "");
    EXPECT_EQ(Saved(kAlpha), alphaList.Transfers());
    EXPECT_EQ(Saved(kBeta), betaList.Transfers());

    // An emptied list has to be saved as well: if the flush skipped it, the old rows would return
    // at the next start.
    alphaList.Clear();
    EXPECT_EQ(alpha.Flush(), "");
    EXPECT_THAT(Saved(kAlpha), IsEmpty());
    EXPECT_EQ(Saved(kBeta), betaList.Transfers()) << "the other server's rows stay";

    TransferList again;
    QueueKeeper restored(again, kBeta, file_);
    EXPECT_EQ(restored.Restore(), "");
    EXPECT_EQ(again.Transfers(), betaList.Transfers());
}

TEST_F(QueueKeeperTest, DamagedFileIsSetAsideWithAMessageAndTheStartGoesOn) {
    // The damaged file is written directly, so its directory has to be made first.
    std::filesystem::create_directories(file_.parent_path());
    const std::string damaged = "no queue file\tat all\n";
    ASSERT_TRUE(WriteWholeFile(file_, damaged));

    TransferList list;
    QueueKeeper keeper(list, kAlpha, file_);
    const std::string message = keeper.Restore();
    EXPECT_THAT(message, HasSubstr("damaged"));
    EXPECT_THAT(message, HasSubstr("set aside"));
    EXPECT_EQ(list.rowCount(), 0);
    // Only the start of the new name is fixed, so the directory is searched for it. Exactly one
    // match is expected, with the original bytes, and the message must give its full path.
    std::vector<std::filesystem::path> aside;
    for (const auto& entry : std::filesystem::directory_iterator(file_.parent_path()))
        if (entry.path().filename().string().starts_with("queue.damaged-"))
            aside.push_back(entry.path());
    ASSERT_THAT(aside, SizeIs(1));
    EXPECT_TRUE(SameBytes(ReadWholeFile(aside[0]), damaged));
    EXPECT_THAT(message, HasSubstr(aside[0].string()));

    // With the damaged file out of the way, saving under the usual name must work again.
    list.Append({Row("a", QueueState::Queued)});
    EXPECT_EQ(keeper.Flush(), "");
    EXPECT_THAT(Saved(kAlpha), ElementsAre(Row("a", QueueState::Queued)));
}

} // namespace
} // namespace lumo::test
