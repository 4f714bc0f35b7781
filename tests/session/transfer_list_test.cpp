/*
 * Checks the list of queued transfers from the outside: which commands a row takes in each state,
 * how rows are moved, cleared and expanded, and what the totals and table cells report. Each test
 * fills a TransferList of its own, so nothing carries over between tests. Append returns one id
 * per transfer in input order, and the tests steer rows by these ids, which still name the same
 * row after others have moved. Table cells are read by row number instead, so they depend on the
 * order at that moment.
 */
#include "session/transfer_list.h"

#include <gtest/gtest.h>

namespace lumo {
namespace {

// The remote prefix is three characters long, and Order cuts three characters off the remote path
// to get the name back, so the two have to change together.
QueuedTransfer Named(const std::string& name, std::int64_t size = 100) {
    QueuedTransfer transfer;
    transfer.localPath = "/l/" + name;
    transfer.remotePath = "/r/" + name;
    transfer.size = size;
    return transfer;
}

std::vector<std::string> Order(const TransferList& list) {
    std::vector<std::string> names;
    for (const TransferRow& row : list.Rows())
        names.push_back(row.transfer.remotePath.substr(3));
    return names;
}

struct RuleCase {
    QueueState state;
    bool retry, remove, move, stop;
};

class TransferListRules : public testing::TestWithParam<RuleCase> {};

TEST_P(TransferListRules, EachCommandHasItsState) {
    TransferList list;
    const std::uint64_t id = list.Append({Named("a")}).front();
    list.SetState(id, GetParam().state, "why");
    EXPECT_EQ(list.CanRetry(id), GetParam().retry);
    EXPECT_EQ(list.CanRemove(id), GetParam().remove);
    EXPECT_EQ(list.CanMove(id), GetParam().move);
    EXPECT_EQ(list.CanStop(id), GetParam().stop);
    std::uint64_t stopped = 0;
    list.SetStopHandler([&](std::uint64_t which) { stopped = which; });
    list.Stop(id);
    // The 0 that stopped starts with stands for a handler that was not called.
    EXPECT_EQ(stopped, GetParam().stop ? id : 0);
    // Retry comes before Remove, so a Failed row, which cannot be removed as it is, has become
    // Queued by then and does go. The last check therefore expects removal for either flag.
    list.Retry(id);
    EXPECT_EQ(list.Find(id)->transfer.state, GetParam().retry ? QueueState::Queued : GetParam().state);
    list.Remove(id);
    EXPECT_EQ(list.Find(id) == nullptr, GetParam().remove || GetParam().retry) << "a retried row is queued";
}

INSTANTIATE_TEST_SUITE_P(States, TransferListRules,
                         testing::Values(RuleCase{QueueState::Queued, false, true, true, false},
                                         RuleCase{QueueState::InTransit, false, false, false, true},
                                         RuleCase{QueueState::Done, false, false, false, false},
                                         RuleCase{QueueState::Skipped, false, false, false, false},
                                         RuleCase{QueueState::Failed, true, false, false, false}),
                         [](const testing::TestParamInfo<RuleCase>& row) {
                             std::string name = QueueStateText(row.param.state);
                             // Test names may not hold spaces, so a state text of several words is
                             // joined.
                             std::erase(name, ' ');
                             return name;
                         });

TEST(TransferList, MovesQueuedRowsToTopAndBottom) {
    TransferList list;
    const auto ids = list.Append({Named("a"), Named("b"), Named("c"), Named("d")});
    list.MoveToTop(ids[2]);
    EXPECT_EQ(Order(list), (std::vector<std::string>{"c", "a", "b", "d"}));
    list.MoveToBottom(ids[0]);
    EXPECT_EQ(Order(list), (std::vector<std::string>{"c", "b", "d", "a"}));
    // b is at row 1 when it goes in transit, and MoveToTop then has to leave it there.
    list.SetState(ids[1], QueueState::InTransit);
    list.MoveToTop(ids[1]);
    EXPECT_EQ(Order(list), (std::vector<std::string>{"c", "b", "d", "a"})) << "a row in transit stays";
    EXPECT_EQ(list.FirstQueued()->id, ids[2]);
}

TEST(TransferList, ClearFinishedKeepsWhatIsLeftToDo) {
    TransferList list;
    const auto ids = list.Append({Named("a"), Named("b"), Named("c"), Named("d"), Named("e")});
    list.SetState(ids[0], QueueState::Done);
    list.SetState(ids[1], QueueState::Skipped);
    list.SetState(ids[2], QueueState::Failed, "550 No such file");
    list.SetState(ids[3], QueueState::InTransit);
    EXPECT_TRUE(list.CanClearFinished());
    list.ClearFinished();
    EXPECT_FALSE(list.CanClearFinished()) << "nothing finished is left";
    EXPECT_EQ(Order(list), (std::vector<std::string>{"c", "d", "e"}));
    // With a and b cleared, row 0 is now c, the failed one.
    EXPECT_EQ(list.data(list.index(0, TransferList::State)).toString().toStdString(),
              "Failed: 550 No such file");
}

TEST(TransferList, ExpandedFolderTakesItsPlace) {
    TransferList list;
    const auto ids = list.Append({Named("a"), Named("F"), Named("z")});
    list.ReplaceWith(ids[1], {Named("F/x"), Named("F/y")});
    EXPECT_EQ(Order(list), (std::vector<std::string>{"a", "F/x", "F/y", "z"}));
    EXPECT_EQ(list.rowCount(), 4);
}

TEST(TransferList, TotalsCountWhatIsLeft) {
    TransferList list;
    const auto ids = list.Append({Named("a", 1000), Named("b", 3000), Named("c", -1), Named("d", 500)});
    list.SetState(ids[3], QueueState::Done);
    list.SetState(ids[0], QueueState::InTransit);
    list.SetProgress(ids[0], 400, 100.0);
    // d is done and drops out. c has size -1, so it counts as a file but adds no bytes: 1000 +
    // 3000 = 4000. Of a, 400 bytes have gone, so 600 + 3000 = 3600 are left, and at 100 bytes a
    // second that takes 36 seconds.
    const TransferTotals totals = list.Totals();
    EXPECT_EQ(totals.files, 3);
    EXPECT_EQ(totals.bytes, 4000);
    EXPECT_EQ(totals.bytesLeft, 3600);
    EXPECT_EQ(totals.secondsLeft, 36);
    EXPECT_EQ(list.data(list.index(0, TransferList::Speed)).toDouble(), 100.0);
    EXPECT_FALSE(list.data(list.index(3, TransferList::Speed)).isValid()) << "a finished row shows no rate";
    EXPECT_FALSE(list.data(list.index(1, TransferList::Speed)).isValid()) << "nor a queued one";
}

} // namespace
} // namespace lumo
