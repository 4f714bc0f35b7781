// The right half of the window: the FTP side. A header strip, a row of command buttons, the path bar
// (FTPPathPanel: the drop-down FTPPath and the "Up One Level" button) shown while logged in, the list
// FTPView and, below it, the optional command box (cbCmd and "Do It").
//
// The list shows the server entries while no connection is open and the server's current directory after
// login. Item images double as the item's kind: 0 directory, 1 file, 2 server entry.
#pragma once

#include "ftp/listing_parser.h"
#include "session/pane_order.h"
#include "stores/server_list.h"

#include <QWidget>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;
class QTreeWidget;

namespace lumo {

class RemotePane : public QWidget {
    Q_OBJECT
public:
    explicit RemotePane(QWidget* parent = nullptr);

    QLabel* Panel9() const { return panel9_; }
    QPushButton* Button1() const { return button1_; }
    QPushButton* Button17() const { return button17_; }
    QPushButton* MkDirFTPBtn() const { return mkDirFtpBtn_; }
    QPushButton* RmDirFTPBtn() const { return rmDirFtpBtn_; }
    QPushButton* Button12() const { return button12_; }
    QPushButton* Button13() const { return button13_; }
    QWidget* FTPPathPanel() const { return ftpPathPanel_; }
    QComboBox* FTPPath() const { return ftpPath_; }
    QWidget* UpButtonPanel() const { return upButtonPanel_; }
    QToolButton* FTPOneLevelUp() const { return ftpOneLevelUp_; }
    QTreeWidget* FTPView() const { return ftpView_; }
    QWidget* CommandPanel() const { return commandPanel_; }
    QComboBox* cbCmd() const { return cbCmd_; }
    QToolButton* SpeedButton5() const { return speedButton5_; }

    // Server-list mode: one item per entry, captioned with its name.
    void ShowServerList(const ServerList& list);
    // Listing mode: one item per entry, with its size (files only) and date.
    void ShowListing(const std::vector<TListingEntry>& entries);
    // The path bar's items for the directory `path` on `server`, the last one selected.
    void ShowPath(const QString& server, const std::string& path);
    void Clear();
    // Columns shown (details) or only the captions (list).
    void ShowDetails(bool details);

    // The caption and image of the selected (current) item; empty and -1 without one.
    QString SelectedCaption() const;
    int SelectedImage() const;

private:
    QLabel* panel9_;
    QPushButton* button1_;
    QPushButton* button17_;
    QPushButton* mkDirFtpBtn_;
    QPushButton* rmDirFtpBtn_;
    QPushButton* button12_;
    QPushButton* button13_;
    QWidget* ftpPathPanel_;
    QComboBox* ftpPath_;
    QWidget* upButtonPanel_;
    QToolButton* ftpOneLevelUp_;
    QTreeWidget* ftpView_;
    QWidget* commandPanel_;
    QComboBox* cbCmd_;
    QToolButton* speedButton5_;
};

// A header strip: bold white text on navy.
QLabel* HeaderStrip(const QString& caption, const char* name, QWidget* parent);
// A command button whose hint is also what a screen reader describes.
QPushButton* CommandButton(const QString& caption, const char* name, const QString& hint, QWidget* parent);

} // namespace lumo
