// The queue pane under the two panes: a header line with the totals and the transfer list, one row per
// file, with its commands in a context menu and on keys (Delete removes, Ctrl+R retries, Ctrl+Home and
// Ctrl+End move to the top and the bottom, Escape stops, Ctrl+L clears the finished rows). Each command is
// enabled when the list's own rule allows it for a selected row.
#pragma once

#include "session/transfer_list.h"

#include <QWidget>
#include <cstdint>
#include <functional>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QTreeView;

namespace lumo {

class TransferQueuePane : public QWidget {
    Q_OBJECT
public:
    TransferQueuePane(TransferList& list, QWidget* parent);

    QTreeView* View() const { return view_; }
    QLabel* Totals() const { return totals_; }
    QMenu* Menu() const { return menu_; }
    // Called after a command that may let queued rows start (Retry, a move).
    void SetRestartHandler(std::function<void()> handler) { restart_ = std::move(handler); }
    // Enables each command by the list's rule for the selection.
    void UpdateCommands();

private:
    using Rule = std::function<bool(std::uint64_t id)>;
    using Act = std::function<void(std::uint64_t id)>;
    // The order a command takes the selected rows in: bottom up where each goes to the top, so that they
    // keep their order there.
    enum class Order { TopDown, BottomUp };
    void AddCommand(const QString& caption, const char* name, const QKeySequence& key, Rule rule, Act act,
                    bool restarts, Order order = Order::TopDown);
    std::vector<std::uint64_t> SelectedIds() const;
    void ShowTotals();

    struct Command {
        QAction* action;
        Rule rule;
    };

    TransferList& list_;
    QLabel* totals_ = nullptr;
    QTreeView* view_ = nullptr;
    QMenu* menu_ = nullptr;
    QAction* clearFinished_ = nullptr;
    std::vector<Command> commands_;
    std::function<void()> restart_;
};

} // namespace lumo
