// The list of either pane (FTPView, lvLoc): a PaneSortProxy shown in one of four view styles, with
// multiple selection, whole-row selection and no editing in place. Items are painted by the views'
// delegates, never made into widgets, so a list of 100,000 items scrolls and sorts smoothly.
//
// Large icons, small icons and the list are one QListView laid out on a fixed grid; the details view is a
// QTreeView with the columns "Filename", "Size" and "Date". Both views share one selection, so switching
// the style keeps what is selected. The pane is a drag source (copy only) and accepts drops only from the
// pane named with SetDropSource and, when asked, local files and folders dragged from other programs;
// never its own items, and nothing while its drop gate is shut.
#pragma once

#include "window/pane_sort_proxy.h"

#include <QByteArray>
#include <QList>
#include <QWidget>
#include <functional>

class QAbstractItemView;
class QItemSelectionModel;
class QListView;
class QStackedWidget;
class QTreeView;

namespace lumo {

class PaneView : public QWidget {
    Q_OBJECT
public:
    // The values are the tags of the "View" menus' entries.
    enum class ViewStyle : int { LargeIcons = 0, SmallIcons = 1, List = 2, Details = 3 };

    explicit PaneView(QWidget* parent = nullptr);

    void SetModel(PaneSortProxy* model);
    PaneSortProxy* Model() const { return model_; }
    QItemSelectionModel* SelectionModel() const { return selection_; }

    void SetViewStyle(ViewStyle style);
    ViewStyle Style() const { return style_; }
    // The view that shows the items now (for focus, scrolling and tests).
    QAbstractItemView* ActiveView() const;

    // Widths of the details view's columns, in pixels.
    void SetColumnWidths(int filename, int size, int date);
    // Lines between the rows and columns of the details view.
    void SetGridLines(bool shown);
    // The accessible name of the views inside (what a screen reader announces for the list).
    void SetListAccessibleName(const QString& name);

    int ItemCount() const;
    // The source rows of the selected items, in list order.
    QList<int> SelectedSourceRows() const;
    // The selected (focused) item: the current item when it is selected, otherwise the first selected item
    // in list order; -1 when nothing is selected.
    int SelectedSourceRow() const;
    // Makes one source row the only selected and the current item.
    void SelectOnly(int sourceRow);

    // Drops are taken only from this pane (nullptr: none).
    void SetDropSource(PaneView* source);
    // Also takes the local files and folders that another program drags (a text/uri-list of file URIs).
    void SetTakesLocalFiles(bool takes);
    // Asked at every drag move and drop; a drop lands only while it answers true. Open when unset.
    void SetDropGate(std::function<bool()> open) { dropGate_ = std::move(open); }

signals:
    // Double click on an item, or Return on the current one.
    void OpenRequested();
    // Any change of the items or of the selection (the Change handlers of the panes).
    void Changed();
    // The keyboard focus came into the list or left it.
    void FocusEntered();
    void FocusLeft();
    // A drag from the drop source pane was dropped here.
    void DroppedFrom(lumo::PaneView* source);
    // Local files and folders from another program were dropped here: their full paths, as bytes.
    void LocalFilesDropped(const QList<QByteArray>& paths);
    void ContextMenuRequested(const QPoint& globalPosition);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    enum class DropKind { Refused, FromSource, LocalFiles };
    DropKind KindOfDrop(const class QMimeData* mime) const;
    bool IsFromDropSource(const class QMimeData* mime) const;
    void UpdateAcceptDrops();
    void ApplyGrid();
    void WatchModel();

    PaneSortProxy* model_ = nullptr;
    QItemSelectionModel* selection_ = nullptr;
    QStackedWidget* stack_;
    QListView* iconView_;
    QTreeView* detailsView_;
    class GridLineDelegate* gridDelegate_;
    class GridCellDelegate* cellDelegate_;
    ViewStyle style_ = ViewStyle::SmallIcons;
    PaneView* dropSource_ = nullptr;
    bool takesLocalFiles_ = false;
    std::function<bool()> dropGate_;
};

} // namespace lumo
