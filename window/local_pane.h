// The left half of the window: the local computer. A header strip, a row of command buttons, a column with
// the volume list, the "Up One Level" button and the directory list dlbx, a splitter, and the file list lvLoc
// with the buttons "View" and "Run" above it.
//
// The shown directory is a path of the file system's bytes, and the process's working directory follows
// it. On POSIX there are no drives: the root is "/", and the volume list DriveComboBox1 holds the mounted
// volumes (choosing one shows its root). The directory list shows the path from "/" down, one line per
// level, then the shown directory's subdirectories; opening a line shows that directory. The pane follows
// what other programs change in the shown directory.
#pragma once

#include "session/local_file_ops.h"
#include "session/transfer_window.h"
#include "window/local_dir_model.h"
#include "window/pane_view.h"

#include <QByteArray>
#include <QFileSystemWatcher>
#include <QTimer>
#include <QWidget>
#include <vector>

class QComboBox;
class QLineEdit;
class QSplitter;
class QPushButton;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace lumo {

class LocalPane : public QWidget {
    Q_OBJECT
public:
    explicit LocalPane(QWidget* parent = nullptr);
    ~LocalPane() override;

    QPushButton* Button2() const { return button2_; }
    QPushButton* Button3() const { return button3_; }
    QPushButton* Button8() const { return button8_; }
    QPushButton* Button9() const { return button9_; }
    QPushButton* Button6() const { return button6_; }
    QPushButton* Button7() const { return button7_; }
    QComboBox* DriveComboBox1() const { return driveComboBox1_; }
    QToolButton* SpeedButton4() const { return speedButton4_; }
    QTreeWidget* dlbx() const { return dlbx_; }
    PaneView* lvLoc() const { return lvLoc_; }
    QLineEdit* Filter() const { return filter_; }
    // The splitter between the directory list and the file list.
    QSplitter* Columns() const { return columns_; }

    LocalDirModel& Items() { return model_; }
    const LocalDirModel& Items() const { return model_; }

    const QByteArray& ShownDirectory() const { return shownDirectory_; }
    // Shows `directory` (made absolute and clean) and makes it the working directory. A directory that
    // cannot be entered leaves the pane where it was; the outcome says why.
    LocalOutcome SetShownDirectory(const QByteArray& directory);
    // Reads the shown directory again into both lists.
    LocalOutcome FillLocalList();
    // The same, with what was selected (and the current item) selected again where it is still there: for
    // a refresh the user did not ask to change anything (F5, another program's change to the directory).
    void RefreshKeepingSelection();
    // Something changed the entry at `path` (a download wrote a file or made a directory): when it lies in
    // the shown directory, its item is read again; the rest of the list and its selection stay.
    void ShowEntryChange(const QByteArray& path);
    // The parent of the shown directory; the root is its own parent.
    QByteArray ParentDirectory() const;

    // The selected (focused) item's row in Items(), or -1; its kind (PaneImage), or -1.
    int SelectedRow() const;
    int SelectedImage() const;
    // The rows of every selected item, in list order.
    QList<int> SelectedRows() const;
    // Whether the directory list's selected line lies below its first one (its first line is the root).
    bool DirectoryLineBelowFirst() const;

    // For transfers: the selected entries as the file system names them, in list order.
    std::vector<TransferItem> SelectedItems() const;

signals:
    // A click in the directory list or a choice in the volume list (the pane has moved already).
    void DirectoryListClicked();
    // Both lists show the shown directory anew.
    void Filled();
    // Something the pane could not do, for the log.
    void Failed(const QString& line);

private:
    void FillDirectoryList();
    void ShowVolume();
    void OpenDirectoryLine(QTreeWidgetItem* line);
    void VolumeChosen(int index);
    // `line` takes the path and the system's reason.
    void Report(const LocalOutcome& outcome, const QString& line, const QByteArray& path);
    // Watches the shown directory, and only it, for other programs' changes.
    void Watch();

    LocalDirModel model_;
    PaneSortProxy proxy_;
    QByteArray shownDirectory_;
    QPushButton* button2_;
    QPushButton* button3_;
    QPushButton* button8_;
    QPushButton* button9_;
    QPushButton* button6_;
    QPushButton* button7_;
    QComboBox* driveComboBox1_;
    QToolButton* speedButton4_;
    QTreeWidget* dlbx_;
    PaneView* lvLoc_;
    QLineEdit* filter_;
    QSplitter* columns_;
    QFileSystemWatcher watcher_;
    QTimer changed_; // changes come in bursts: one refresh for each
};

} // namespace lumo
