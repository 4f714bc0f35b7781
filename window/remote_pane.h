// The right half of the window: the FTP side. A header strip, a row of command buttons, the path bar
// (FTPPathPanel: the drop-down FTPPath and the "Up One Level" button) shown while logged in, the list
// FTPView and, below it, the optional command box (cbCmd and "Do It").
//
// The list shows the server entries while no connection is open and the server's current directory after
// login, through a RemoteListModel sorted by the pane order (or a column), a name filter above it. Item
// images double as the item's kind: 0 directory, 1 file, 2 server entry. Names keep the server's bytes; the
// list shows them decoded.
#pragma once

#include "ftp/ftp_types.h"
#include "session/transfer_window.h"
#include "stores/server_list.h"
#include "window/pane_view.h"
#include "window/remote_list_model.h"

#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLineEdit;
class QLabel;
class QPushButton;
class QToolButton;

namespace lumo {

class PathComboBox;

class RemotePane : public QWidget {
    Q_OBJECT
public:
    explicit RemotePane(QWidget* parent = nullptr);
    ~RemotePane() override;

    QLabel* Panel9() const { return panel9_; }
    QPushButton* Button1() const { return button1_; }
    QPushButton* Button17() const { return button17_; }
    QPushButton* MkDirFTPBtn() const { return mkDirFtpBtn_; }
    QPushButton* RmDirFTPBtn() const { return rmDirFtpBtn_; }
    QPushButton* Button12() const { return button12_; }
    QPushButton* Button13() const { return button13_; }
    QWidget* FTPPathPanel() const { return ftpPathPanel_; }
    PathComboBox* FTPPath() const { return ftpPath_; }
    QWidget* UpButtonPanel() const { return upButtonPanel_; }
    QToolButton* FTPOneLevelUp() const { return ftpOneLevelUp_; }
    PaneView* FTPView() const { return ftpView_; }
    QLineEdit* Filter() const { return filter_; }
    QWidget* CommandPanel() const { return commandPanel_; }
    QComboBox* cbCmd() const { return cbCmd_; }
    QToolButton* SpeedButton5() const { return speedButton5_; }

    RemoteListModel& Items() { return model_; }
    const RemoteListModel& Items() const { return model_; }

    // The selected (focused) item's row in Items(), or -1.
    int SelectedRow() const;
    // The selected item's kind (PaneImage), or -1 without a selection.
    int SelectedImage() const;
    // The rows of every selected item, in list order.
    QList<int> SelectedRows() const;

    // The captions (as bytes) of the selected items and of the current one; and the same selected again,
    // where the list holds them.
    void SelectionNames(std::vector<std::string>& selected, std::string& current) const;
    void SelectNames(const std::vector<std::string>& selected, const std::string& current);

    // For transfers: the entries as the server names them (a link with its " -> target"), in list order.
    std::vector<TransferItem> SelectedItems() const;
    std::vector<TransferItem> ItemsInListOrder() const;
    // The size and time the listing gives for its file `name`.
    FileFacts ListedFileFacts(const std::string& name) const;
    // The size the listing gives for the file at `remotePath`, when that lies in `directory` (the one
    // listed) and the server said it in digits.
    std::optional<std::int64_t> ListedFileSize(const std::string& remotePath,
                                               const std::string& directory) const;

private:
    TransferItem TransferItemAt(int row) const;

    RemoteListModel model_;
    PaneSortProxy proxy_;
    QLabel* panel9_;
    QPushButton* button1_;
    QPushButton* button17_;
    QPushButton* mkDirFtpBtn_;
    QPushButton* rmDirFtpBtn_;
    QPushButton* button12_;
    QPushButton* button13_;
    QWidget* ftpPathPanel_;
    PathComboBox* ftpPath_;
    QWidget* upButtonPanel_;
    QToolButton* ftpOneLevelUp_;
    PaneView* ftpView_;
    QLineEdit* filter_;
    QWidget* commandPanel_;
    QComboBox* cbCmd_;
    QToolButton* speedButton5_;
};

// A header strip: bold white text on navy.
QLabel* HeaderStrip(const QString& caption, const char* name, QWidget* parent);
// A command button whose hint is also what a screen reader describes.
QPushButton* CommandButton(const QString& caption, const char* name, const QString& hint, QWidget* parent);

} // namespace lumo
