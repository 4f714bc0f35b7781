/*
 * Shows the transfer list as a table under a line of totals and runs the list's commands on the
 * selected rows. The list is the table's model and also decides what is allowed; the pane pairs
 * each menu action with one of the list's rules. A new selection makes the pane ask those rules
 * again, and a change in the model rebuilds the totals as well. A triggered action collects the
 * selected ids, checks and acts on them one by one, and may then call the restart handler.
 */
#include "window/transfer_queue_pane.h"

#include "window/size_text.h"

#include <QAction>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

namespace lumo {

namespace {

// Sizes, bytes done and speeds as people read them.
class SizeDelegate : public QStyledItemDelegate {
public:
    SizeDelegate(QString suffix, QObject* parent) : QStyledItemDelegate(parent), suffix_(std::move(suffix)) {}
    QString displayText(const QVariant& value, const QLocale&) const override {
        // A cell without a value stays blank; converted, it would read "0 bytes".
        if (!value.isValid())
            return {};
        return ReadableSize(value.toLongLong()) + suffix_;
    }

private:
    QString suffix_;
};

// A negative count stands for an unknown time. Hours are neither padded nor wrapped into days:
// 3725 gives "1:02:05 left" and 90000 gives "25:00:00 left".
QString TimeText(std::int64_t seconds) {
    if (seconds < 0)
        return QObject::tr("time left not known");
    return QObject::tr("%1:%2:%3 left")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

TransferQueuePane::TransferQueuePane(TransferList& list, QWidget* parent) : QWidget(parent), list_(list) {
    setObjectName("QueuePane");
    totals_ = new QLabel(this);
    totals_->setObjectName("QueueTotals");
    totals_->setAccessibleName(tr("Transfer queue totals"));
    view_ = new QTreeView(this);
    view_->setObjectName("QueueView");
    view_->setAccessibleName(tr("Transfer queue"));
    view_->setRootIsDecorated(false);
    view_->setUniformRowHeights(true);
    view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    // The view gets a new selection model here, so this has to come before the selectionChanged
    // connection below. The view does not own the list, which must outlive the pane.
    view_->setModel(&list_);
    // A view does not take ownership of a column's delegate; the parent passed here is what
    // deletes it.
    view_->setItemDelegateForColumn(TransferList::Size, new SizeDelegate({}, view_));
    view_->setItemDelegateForColumn(TransferList::Done, new SizeDelegate({}, view_));
    view_->setItemDelegateForColumn(TransferList::Speed, new SizeDelegate(tr("/s"), view_));
    view_->header()->setStretchLastSection(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    layout->addWidget(totals_);
    layout->addWidget(view_, 1);

    menu_ = new QMenu(this);
    menu_->setObjectName("QueueMenu");
    // The lambdas capture the list this refers to, not the local name, so they stay valid after
    // the constructor returns.
    TransferList& rows = list_;
    AddCommand(
        tr("&Retry"), "QueueRetry", QKeySequence(Qt::CTRL | Qt::Key_R),
        [&rows](std::uint64_t id) { return rows.CanRetry(id); },
        [&rows](std::uint64_t id) { rows.Retry(id); }, true);
    AddCommand(
        tr("Re&move"), "QueueRemove", QKeySequence::Delete,
        [&rows](std::uint64_t id) { return rows.CanRemove(id); },
        [&rows](std::uint64_t id) { rows.Remove(id); }, false);
    // With rows B and D selected, D moves first and B after it, which leaves B above D as before.
    AddCommand(
        tr("Move to &top"), "QueueMoveToTop", QKeySequence(Qt::CTRL | Qt::Key_Home),
        [&rows](std::uint64_t id) { return rows.CanMove(id); },
        [&rows](std::uint64_t id) { rows.MoveToTop(id); }, true, Order::BottomUp);
    // Top down suits this one: B goes to the end, then D goes behind it.
    AddCommand(
        tr("Move to &bottom"), "QueueMoveToBottom", QKeySequence(Qt::CTRL | Qt::Key_End),
        [&rows](std::uint64_t id) { return rows.CanMove(id); },
        [&rows](std::uint64_t id) { rows.MoveToBottom(id); }, true);
    AddCommand(
        tr("&Stop"), "QueueStop", QKeySequence(Qt::Key_Escape),
        [&rows](std::uint64_t id) { return rows.CanStop(id); }, [&rows](std::uint64_t id) { rows.Stop(id); },
        false);
    menu_->addSeparator();
    // Works on the whole list and not on the selection, so it stays out of commands_ and
    // UpdateCommands sets it separately.
    clearFinished_ = menu_->addAction(tr("&Clear finished"));
    clearFinished_->setObjectName("QueueClearFinished");
    clearFinished_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    clearFinished_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    view_->addAction(clearFinished_);
    connect(clearFinished_, &QAction::triggered, this, [this] {
        list_.ClearFinished();
        UpdateCommands();
    });

    connect(view_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        UpdateCommands();
        // A scroll area reports this position in its viewport's coordinates; mapping it from the
        // view itself would be off by the header's height.
        menu_->popup(view_->viewport()->mapToGlobal(at));
    });
    connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TransferQueuePane::UpdateCommands);
    // ShowTotals ends in UpdateCommands, so a row whose state changes while it stays selected also
    // updates the commands.
    const auto totals = [this] { ShowTotals(); };
    connect(&list_, &QAbstractItemModel::rowsInserted, this, totals);
    connect(&list_, &QAbstractItemModel::rowsRemoved, this, totals);
    connect(&list_, &QAbstractItemModel::rowsMoved, this, totals);
    connect(&list_, &QAbstractItemModel::dataChanged, this, totals);
    connect(&list_, &QAbstractItemModel::modelReset, this, totals);
    ShowTotals();
}

void TransferQueuePane::AddCommand(const QString& caption, const char* name, const QKeySequence& key,
                                   Rule rule, Act act, bool restarts, Order order) {
    QAction* action = menu_->addAction(caption);
    action->setObjectName(name);
    action->setShortcut(key);
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // The shortcut works only where a widget holding the action, or a child of it, has the focus.
    // The menu alone would not give the list its keys, and a wider context would take Delete and
    // Escape from the rest of the window.
    view_->addAction(action);
    // The rule is copied here and moved into commands_ afterwards; the other way round, the
    // handler would hold an emptied function.
    connect(action, &QAction::triggered, this, [this, rule, act = std::move(act), restarts, order] {
        // Ids are collected before the first act, because removing or moving a row changes the row
        // numbers of others.
        std::vector<std::uint64_t> ids = SelectedIds();
        if (order == Order::BottomUp)
            std::reverse(ids.begin(), ids.end());
        // The action is enabled when one selected row allows it, so each row is asked again here
        // and those that do not fit are passed over.
        for (const std::uint64_t id : ids)
            if (rule(id))
                act(id);
        // Called once after the whole batch, so queued rows start from the final order.
        if (restarts && restart_)
            restart_();
        UpdateCommands();
    });
    commands_.push_back({action, std::move(rule)});
}

std::vector<std::uint64_t> TransferQueuePane::SelectedIds() const {
    std::vector<int> rows;
    for (const QModelIndex& index : view_->selectionModel()->selectedRows())
        rows.push_back(index.row());
    // selectedRows promises no order, while both Order values count on rows sorted from the top.
    std::sort(rows.begin(), rows.end());
    std::vector<std::uint64_t> ids;
    for (const int row : rows)
        if (row < static_cast<int>(list_.Rows().size()))
            ids.push_back(list_.Rows()[static_cast<std::size_t>(row)].id);
    return ids;
}

// With nothing selected any_of is false, which disables every command in commands_.
void TransferQueuePane::UpdateCommands() {
    const std::vector<std::uint64_t> ids = SelectedIds();
    for (const Command& command : commands_)
        command.action->setEnabled(
            std::any_of(ids.begin(), ids.end(), [&command](std::uint64_t id) { return command.rule(id); }));
    clearFinished_->setEnabled(list_.CanClearFinished());
}

void TransferQueuePane::ShowTotals() {
    const TransferTotals totals = list_.Totals();
    totals_->setText(
        tr("Transfer queue: %n file(s) to move, %1 of %2 left, %3", nullptr, totals.files)
            .arg(ReadableSize(totals.bytesLeft), ReadableSize(totals.bytes), TimeText(totals.secondsLeft)));
    UpdateCommands();
}

} // namespace lumo
