/*
 * Shows one sorted model in two item views held by a stack, with the current style deciding which
 * view is in front. Views and selection work in proxy rows while callers pass and receive source
 * rows, so row numbers are converted through the proxy on the way in and out. User input comes
 * through one event filter on both views and their viewports, which turns focus, Return and drops
 * into signals; model and selection signals all end in Changed. SetModel must come first for the
 * selection methods to have an effect. The grid of the icon view is worked out again when style,
 * font or viewport size changes.
 */
#include "window/pane_view.h"

#include "window/dropped_files.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QListView>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

namespace lumo {

namespace {

// In pixels. ApplyGrid also uses the small size as the least line height and the large one as the
// narrowest cell.
constexpr int kSmallIcon = 16;
constexpr int kLargeIcon = 32;

// The icon and list styles: one list view on a fixed grid (so no item is measured on its own), with the
// icon above its caption for large icons.
class PaneListView : public QListView {
public:
    using QListView::QListView;
    void SetIconsAbove(bool above) { iconsAbove_ = above; }
    // The width the view lays its rows out in: it keeps room for a vertical scroll bar whether one shows
    // or not.
    int RowWidth() const {
        // Starts from the viewport's size without scroll bars and always takes one bar's extent
        // off, so the result doesn't jump when the bar comes or goes. With 400 pixels, a 16 pixel
        // bar and no frame to count, rows are 384 wide.
        int frame = 0;
        if (style()->styleHint(QStyle::SH_ScrollView_FrameOnlyAroundContents, nullptr, this)) {
            frame = 2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
        }
        return maximumViewportSize().width() -
               style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar()) - frame;
    }

protected:
    void initViewItemOption(QStyleOptionViewItem* option) const override {
        // The base call fills in the whole option, so it has to run before the large icon settings
        // replace parts of it.
        QListView::initViewItemOption(option);
        if (iconsAbove_) {
            option->decorationPosition = QStyleOptionViewItem::Top;
            option->decorationAlignment = Qt::AlignCenter;
            option->displayAlignment = Qt::AlignHCenter | Qt::AlignTop;
        }
    }

private:
    bool iconsAbove_ = false;
};

// DragOnly keeps the views from taking drops by themselves; UpdateAcceptDrops opens their
// viewports and the pane's event filter decides. The custom menu policy is what makes the views
// emit the signal the constructor connects to.
void MakeListLike(QAbstractItemView* view) {
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setDragEnabled(true);
    view->setDragDropMode(QAbstractItemView::DragOnly);
    view->setDefaultDropAction(Qt::CopyAction);
    view->setTextElideMode(Qt::ElideRight);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
}

} // namespace

// Every item of the icon and list styles takes one grid cell, so a long caption is cut there with an
// ellipsis instead of running into its neighbours.
class GridCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void SetCell(const QSize& cell) { cell_ = cell; }

    // The same answer for every index, without looking at the text. ApplyGrid keeps it equal to
    // the view's grid size.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return cell_; }

private:
    QSize cell_;
};

// Thin lines under and beside every cell of the details view.
class GridLineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The lines go on top of the finished cell, or its background would cover them. They lie
        // on the last pixel row and column inside the cell's own rectangle, so neighbours don't
        // paint over them.
        QStyledItemDelegate::paint(painter, option, index);
        painter->save();
        painter->setPen(option.palette.color(QPalette::Mid));
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
        painter->restore();
    }
};

// The stack is made first because both views take it as their parent. Views and delegates belong
// to their Qt parents and are not deleted by hand.
PaneView::PaneView(QWidget* parent)
    : QWidget(parent), stack_(new QStackedWidget(this)), iconView_(new PaneListView(stack_)),
      detailsView_(new QTreeView(stack_)), gridDelegate_(new GridLineDelegate(this)),
      cellDelegate_(new GridCellDelegate(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(stack_);
    setFocusProxy(stack_);

    iconView_->setObjectName(QStringLiteral("iconView"));
    // Mode and movement first: they switch dragging off, MakeListLike switches it on.
    iconView_->setViewMode(QListView::ListMode);
    iconView_->setMovement(QListView::Static);
    MakeListLike(iconView_);
    iconView_->setResizeMode(QListView::Adjust);
    iconView_->setWrapping(true);
    // Holds only because cellDelegate_ gives one size for all items; the view then measures a
    // single item instead of the whole list.
    iconView_->setUniformItemSizes(true);
    iconView_->setItemDelegate(cellDelegate_);

    detailsView_->setObjectName(QStringLiteral("detailsView"));
    MakeListLike(detailsView_);
    detailsView_->setRootIsDecorated(false);
    detailsView_->setItemsExpandable(false);
    detailsView_->setUniformRowHeights(true);
    detailsView_->setAllColumnsShowFocus(true);
    detailsView_->setSortingEnabled(false);
    detailsView_->setIconSize(QSize(kSmallIcon, kSmallIcon));
    detailsView_->header()->setSectionsMovable(false);
    detailsView_->header()->setSectionsClickable(false);
    detailsView_->header()->setStretchLastSection(false);

    stack_->addWidget(iconView_);
    stack_->addWidget(detailsView_);
    for (QAbstractItemView* view :
         {static_cast<QAbstractItemView*>(iconView_), static_cast<QAbstractItemView*>(detailsView_)}) {
        // Both objects are needed: focus and key events reach the view itself, while drags, drops
        // and the resize ApplyGrid waits for reach its viewport.
        view->installEventFilter(this);
        view->viewport()->installEventFilter(this);
        connect(view, &QAbstractItemView::doubleClicked, this, &PaneView::OpenRequested);
        connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint& position) {
            // A scroll area reports this position in viewport coordinates. Mapping it from the
            // view instead would be off by the header's height in the details view.
            emit ContextMenuRequested(view->viewport()->mapToGlobal(position));
        });
    }
    // Comes last because it needs both views in the stack; it also sets the first grid.
    SetViewStyle(ViewStyle::SmallIcons);
}

// Replaces the model and gives both views one new selection model, so the old selection and
// current item are dropped, even when the same model is set again.
void PaneView::SetModel(PaneSortProxy* model) {
    if (model_ != nullptr) {
        disconnect(model_, nullptr, this, nullptr);
    }
    model_ = model;
    QItemSelectionModel* previous = selection_;
    selection_ = new QItemSelectionModel(model, this);
    for (QAbstractItemView* view :
         {static_cast<QAbstractItemView*>(iconView_), static_cast<QAbstractItemView*>(detailsView_)}) {
        view->setModel(model);
        QItemSelectionModel* made = view->selectionModel();
        view->setSelectionModel(selection_);
        // setModel normally gives the view a selection model of its own, which is of no use once
        // the shared one is in. When the model is unchanged, setModel returns early and the view
        // still holds the previous shared one; deleting that here would delete it twice.
        if (made != previous) {
            delete made;
        }
    }
    // Only now have both views let go of it.
    delete previous;
    connect(selection_, &QItemSelectionModel::selectionChanged, this, &PaneView::Changed);
    connect(selection_, &QItemSelectionModel::currentChanged, this, &PaneView::Changed);
    WatchModel();
}

// Called after the views have attached to the model. Slots run in the order they were connected,
// so the views have handled a change before Changed tells others about it.
void PaneView::WatchModel() {
    if (model_ == nullptr) {
        return;
    }
    connect(model_, &QAbstractItemModel::modelReset, this, &PaneView::Changed);
    connect(model_, &QAbstractItemModel::rowsInserted, this, &PaneView::Changed);
    connect(model_, &QAbstractItemModel::rowsRemoved, this, &PaneView::Changed);
    connect(model_, &QAbstractItemModel::dataChanged, this, &PaneView::Changed);
    connect(model_, &QAbstractItemModel::layoutChanged, this, &PaneView::Changed);
}

void PaneView::SetViewStyle(ViewStyle style) {
    // Read before style_ changes, because ActiveView goes by style_ and would name the new view
    // afterwards.
    const bool hadFocus = ActiveView()->hasFocus();
    style_ = style;
    auto* list = static_cast<PaneListView*>(iconView_);
    if (style != ViewStyle::Details) {
        list->SetIconsAbove(style == ViewStyle::LargeIcons);
        // The list style fills a column downwards and then starts the next; the icon styles fill
        // rows.
        list->setFlow(style == ViewStyle::List ? QListView::TopToBottom : QListView::LeftToRight);
        const int icon = style == ViewStyle::LargeIcons ? kLargeIcon : kSmallIcon;
        list->setIconSize(QSize(icon, icon));
        ApplyGrid();
    }
    QAbstractItemView* shown = ActiveView();
    stack_->setCurrentWidget(shown);
    // The view that had the focus is hidden by the switch, so the focus is handed to its
    // successor.
    if (hadFocus) {
        shown->setFocus();
    }
    // The views share the current item but each has its own scroll position.
    if (selection_ != nullptr && selection_->currentIndex().isValid()) {
        shown->scrollTo(selection_->currentIndex());
    }
}

void PaneView::ApplyGrid() {
    // A fixed cell per item, from the font: long captions are cut with an ellipsis.
    const QFontMetrics metrics(font());
    const int character = metrics.averageCharWidth();
    const int line = std::max(kSmallIcon, metrics.height()) + 4;
    QSize cell;
    // With characters averaging 7 pixels and a font 15 high, large icons get max(80, 98) = 98 by
    // 32 + 15 + 10 = 57, small icons 16 + 8 + 140 = 164 by 16 + 4 = 20, and the list 220 by 20.
    switch (style_) {
    case ViewStyle::LargeIcons:
        cell = QSize(std::max(80, character * 14), kLargeIcon + metrics.height() + 10);
        break;
    case ViewStyle::SmallIcons:
        cell = QSize(kSmallIcon + 8 + character * 20, line);
        break;
    case ViewStyle::List:
        cell = QSize(kSmallIcon + 8 + character * 28, line);
        break;
    case ViewStyle::Details:
        return;
    }
    // Rows that are filled from left to right hold at least one cell: one wider than a row would start
    // the list with an empty row.
    if (style_ != ViewStyle::List) {
        const int rowWidth = static_cast<PaneListView*>(iconView_)->RowWidth();
        // A 164 pixel cell stays 164 in a row of 400, shrinks to 119 in a row of 120, and stops at
        // 32 in a row of 20. The list style is left out because its columns wrap by height.
        cell.setWidth(std::clamp(rowWidth - 1, kLargeIcon, cell.width()));
    }
    // Most resizes leave the cell as it was and need no new layout. The delegate is told first, so
    // its size hint already matches when the new grid is laid out.
    if (cell != iconView_->gridSize()) {
        cellDelegate_->SetCell(cell);
        iconView_->setGridSize(cell);
    }
}

QAbstractItemView* PaneView::ActiveView() const {
    if (style_ == ViewStyle::Details) {
        return detailsView_;
    }
    return iconView_;
}

void PaneView::SetColumnWidths(int filename, int size, int date) {
    detailsView_->setColumnWidth(PaneItemModel::FilenameColumn, filename);
    detailsView_->setColumnWidth(PaneItemModel::SizeColumn, size);
    detailsView_->setColumnWidth(PaneItemModel::DateColumn, date);
}

void PaneView::SetGridLines(bool shown) {
    detailsView_->setItemDelegate(shown ? gridDelegate_ : nullptr);
}

void PaneView::SetListAccessibleName(const QString& name) {
    iconView_->setAccessibleName(name);
    detailsView_->setAccessibleName(name);
}

int PaneView::ItemCount() const {
    // Counts proxy rows, so rows hidden by the name filter are not included.
    return model_ == nullptr ? 0 : model_->rowCount();
}

// Selection ranges come in no fixed order and may cover the same row in different columns, so rows
// are sorted and made unique while still proxy rows. Sorting after the conversion would give
// source order: proxy rows 2, 5, 6 may become source rows 9, 0, 4, and must stay so.
QList<int> PaneView::SelectedSourceRows() const {
    QList<int> proxyRows;
    if (selection_ == nullptr) {
        return proxyRows;
    }
    for (const QItemSelectionRange& range : selection_->selection()) {
        for (int row = range.top(); row <= range.bottom(); ++row) {
            proxyRows.push_back(row);
        }
    }
    std::sort(proxyRows.begin(), proxyRows.end());
    proxyRows.erase(std::unique(proxyRows.begin(), proxyRows.end()), proxyRows.end());
    for (int& row : proxyRows) {
        row = model_->SourceRow(row);
    }
    return proxyRows;
}

int PaneView::SelectedSourceRow() const {
    if (selection_ == nullptr) {
        return -1;
    }
    const QModelIndex current = selection_->currentIndex();
    // The current item can be unselected, for instance after Ctrl+click takes it out of the
    // selection; then the topmost selected row counts.
    if (current.isValid() && selection_->isRowSelected(current.row(), current.parent())) {
        return model_->SourceRow(current.row());
    }
    int first = -1;
    for (const QItemSelectionRange& range : selection_->selection()) {
        if (first < 0 || range.top() < first) {
            first = range.top();
        }
    }
    return first < 0 ? -1 : model_->SourceRow(first);
}

void PaneView::SelectOnly(int sourceRow) {
    if (selection_ == nullptr) {
        return;
    }
    const int row = model_->ProxyRow(sourceRow);
    if (row < 0) {
        // A row that is absent or filtered out leaves nothing selected and nothing current, rather
        // than the earlier selection.
        selection_->clear();
        return;
    }
    const QModelIndex index = model_->index(row, PaneItemModel::FilenameColumn);
    // The selection changes before the current item, so Changed can come twice. At the first one
    // SelectedSourceRow already gives the new row, since the old current item is no longer
    // selected.
    selection_->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    ActiveView()->scrollTo(index);
}

// Only the pointer is kept, so the source has to outlive this pane or be replaced with nullptr
// first.
void PaneView::SetDropSource(PaneView* source) {
    dropSource_ = source;
    UpdateAcceptDrops();
}

void PaneView::SetTakesLocalFiles(bool takes) {
    takesLocalFiles_ = takes;
    UpdateAcceptDrops();
}

void PaneView::UpdateAcceptDrops() {
    for (QAbstractItemView* view :
         {static_cast<QAbstractItemView*>(iconView_), static_cast<QAbstractItemView*>(detailsView_)}) {
        // This only lets drag events in; KindOfDrop judges each of them. Both viewports are set,
        // so a later change of style needs no update.
        view->viewport()->setAcceptDrops(dropSource_ != nullptr || takesLocalFiles_);
    }
}

// Having the drag type is not enough, as this pane's own items carry it too; the bytes must equal
// the origin mark of the source pane's model.
bool PaneView::IsFromDropSource(const QMimeData* mime) const {
    const QString type = QString::fromLatin1(PaneItemModel::kDragType);
    return dropSource_ != nullptr && dropSource_->Model() != nullptr &&
           dropSource_->Model()->PaneModel() != nullptr && mime != nullptr && mime->hasFormat(type) &&
           mime->data(type) == dropSource_->Model()->PaneModel()->DragOrigin();
}

// Drag moves and the final drop both ask here, so the cursor promises what the drop will do unless
// the gate shuts in between. The source pane is tested before local files, so its items count as
// FromSource even when they carry file addresses.
PaneView::DropKind PaneView::KindOfDrop(const QMimeData* mime) const {
    if (mime == nullptr || (dropGate_ && !dropGate_())) {
        return DropKind::Refused;
    }
    if (IsFromDropSource(mime)) {
        return DropKind::FromSource;
    }
    // The pane's own items carry their files' addresses too; they never land on their own pane.
    const QString type = QString::fromLatin1(PaneItemModel::kDragType);
    if (model_ != nullptr && model_->PaneModel() != nullptr && mime->hasFormat(type) &&
        mime->data(type) == model_->PaneModel()->DragOrigin()) {
        return DropKind::Refused;
    }
    if (takesLocalFiles_ && DroppedLocalPaths(mime)) {
        return DropKind::LocalFiles;
    }
    return DropKind::Refused;
}

bool PaneView::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::FocusIn:
        if (watched == ActiveView()) {
            // The view makes the first item current when the keyboard brings the focus in; done here
            // first, the change it announces comes before the focus, as the focus comes before any later
            // change.
            if (static_cast<QFocusEvent*>(event)->reason() != Qt::MouseFocusReason && selection_ != nullptr &&
                !selection_->currentIndex().isValid() && model_->rowCount() > 0) {
                // NoUpdate makes the first row current without selecting it.
                selection_->setCurrentIndex(model_->index(0, PaneItemModel::FilenameColumn),
                                            QItemSelectionModel::NoUpdate);
            }
            emit FocusEntered();
        }
        break;
    case QEvent::FocusOut:
        if (watched == ActiveView()) {
            emit FocusLeft();
        }
        break;
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Returning true keeps the key from the view, which would otherwise handle it as well.
        // Key_Enter is the one on the keypad.
        if (watched == ActiveView() && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            emit OpenRequested();
            return true;
        }
        break;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // One cast serves both cases, as QDragEnterEvent derives from QDragMoveEvent. The event
        // ends here either way, because the DragOnly view would turn it down.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (KindOfDrop(drag->mimeData()) != DropKind::Refused) {
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
        } else {
            drag->ignore();
        }
        return true;
    }
    case QEvent::Resize:
        if (watched == iconView_->viewport()) {
            ApplyGrid();
        }
        break;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        switch (KindOfDrop(drop->mimeData())) {
        case DropKind::FromSource:
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
            emit DroppedFrom(dropSource_);
            break;
        case DropKind::LocalFiles: {
            // Can be dereferenced without a test: KindOfDrop has just answered LocalFiles for the
            // same data, which it does only when there is a value.
            const QList<QByteArray> paths = *DroppedLocalPaths(drop->mimeData());
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
            emit LocalFilesDropped(paths);
            break;
        }
        case DropKind::Refused:
            drop->ignore();
            break;
        }
        return true;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void PaneView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        // Does nothing while the details view is shown; SetViewStyle works the grid out with the
        // new font on the way back.
        ApplyGrid();
    }
    QWidget::changeEvent(event);
}

} // namespace lumo
