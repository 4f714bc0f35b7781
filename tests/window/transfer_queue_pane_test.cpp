// The queue pane's commands on a selection of several rows: each takes the rows its rule allows, and the
// rows moved keep their order.
#include "window/transfer_queue_pane.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QMenu>
#include <QTreeView>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace lumo {
namespace {

// Rows are put in a transfer list, selected in the pane's view and acted on through the menu's
// actions, found by object name. The resulting order is then read back from the list itself, so
// the tests check the model and not what the view paints.
QueuedTransfer Named(const std::string& name) {
    QueuedTransfer transfer;
    transfer.localPath = "/l/" + name;
    transfer.remotePath = "/r/" + name;
    transfer.size = 10;
    return transfer;
}

class TransferQueuePaneTest : public testing::Test {
protected:
    TransferQueuePaneTest() : pane_(list_, nullptr) {}
    void Select(std::initializer_list<int> rows) {
        QItemSelectionModel* selection = pane_.View()->selectionModel();
        // Rows are added one by one below, so the previous selection must go first.
        selection->clearSelection();
        for (const int row : rows)
            selection->select(list_.index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    void Trigger(const char* name) {
        QAction* action = pane_.Menu()->findChild<QAction*>(name);
        ASSERT_NE(action, nullptr) << name;
        // The enabled state depends on the selection, and a disabled action ignores trigger(), so
        // it is refreshed and asserted first.
        pane_.UpdateCommands();
        ASSERT_TRUE(action->isEnabled()) << name;
        action->trigger();
    }
    std::vector<std::string> Order() const {
        std::vector<std::string> names;
        // Dropping the three characters of "/r/" turns "/r/a" back into "a".
        for (const TransferRow& row : list_.Rows())
            names.push_back(row.transfer.remotePath.substr(3));
        return names;
    }

    // Declared before the pane, which is built on it, so the list is also destroyed after it.
    TransferList list_;
    TransferQueuePane pane_;
};

using Names = std::vector<std::string>;

TEST_F(TransferQueuePaneTest, RowsMovedToTheTopOrTheBottomKeepTheirOrder) {
    list_.Append({Named("a"), Named("b"), Named("c"), Named("d"), Named("e")});
    Select({2, 3});
    Trigger("QueueMoveToTop");
    EXPECT_EQ(Order(), (Names{"c", "d", "a", "b", "e"}));
    Select({0, 1});
    Trigger("QueueMoveToBottom");
    EXPECT_EQ(Order(), (Names{"a", "b", "e", "c", "d"}));
}

TEST_F(TransferQueuePaneTest, RemoveTakesOnlyTheRowsItsRuleAllows) {
    const auto ids = list_.Append({Named("a"), Named("b"), Named("c")});
    // Only b is in transit, so a and c go.
    list_.SetState(ids[1], QueueState::InTransit);
    Select({0, 1, 2});
    Trigger("QueueRemove");
    EXPECT_EQ(Order(), (Names{"b"})) << "a row in transit is stopped, not removed";
}

} // namespace
} // namespace lumo
