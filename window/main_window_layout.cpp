// The controls of the main window and the command table: which button and menu entry reaches which handler.
#include "dialogs/plain_caption.h"
#include "window/connection_transfers.h"
#include "window/local_pane.h"
#include "window/log_view.h"
#include "window/main_window.h"
#include "window/pane_view.h"
#include "window/path_bar.h"
#include "window/program_title.h"
#include "window/remote_pane.h"
#include "window/session_status.h"
#include "window/transfer_queue_pane.h"
#include "window/web_pages.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <tuple>

namespace lumo {

namespace {

// Part of the window's starting height: with the 315 and 55 of logSplitter_'s sizes it makes the
// 411 passed to resize in BuildLayout.
constexpr int kTopBarHeight = 41;
// Taken out of the left splitter part, not added to it: of the 292 that BuildLayout gives that
// side, 292 - 23 = 269 is left for the local pane.
constexpr int kArrowStripWidth = 23;

QPushButton* TopBarButton(const QString& caption, const char* name, const QString& hint, QWidget* parent) {
    QPushButton* button = CommandButton(caption, name, hint, parent);
    button->setFixedHeight(28);
    button->setMinimumWidth(87);
    button->setMaximumWidth(110);
    // Navy while it can be pressed; a disabled one looks it.
    button->setStyleSheet(QStringLiteral("QPushButton { color: navy; font-weight: bold; } "
                                         "QPushButton:disabled { color: gray; }"));
    return button;
}

// An arrow button has an icon and no text, so the accessible name is what a screen reader can
// announce; the hint serves both as the tooltip and as the longer description.
QToolButton* ArrowButton(QStyle::StandardPixmap arrow, const char* name, const QString& accessibleName,
                         const QString& hint, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(parent->style()->standardIcon(arrow));
    button->setAutoRaise(true);
    button->setToolTip(hint);
    button->setAccessibleName(accessibleName);
    button->setAccessibleDescription(hint);
    return button;
}

} // namespace

// Nests three splitters from the inside out: splitter3_ holds the local side and the remote pane,
// queueSplitter_ puts the transfer queue under it, and logSplitter_ puts the log under both.
// Adding a widget to a splitter or layout moves it to that parent, so the parent given at creation
// is only the first owner. The later steps of the constructor rely on the pointers set here.
void TForm1::BuildLayout() {
    remote_ = new RemotePane(this);
    local_ = new LocalPane(this);
    log_ = new LogView(this);

    auto* left = new QWidget(this);
    auto* leftLayout = new QHBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(0);
    leftLayout->addWidget(local_, 1);
    leftLayout->addWidget(BuildArrowStrip());

    splitter3_ = new QSplitter(Qt::Horizontal, this);
    splitter3_->setObjectName("Splitter3");
    splitter3_->setHandleWidth(5);
    splitter3_->setChildrenCollapsible(false);
    splitter3_->addWidget(left);
    splitter3_->addWidget(remote_);
    splitter3_->setStretchFactor(0, 1);
    // 292 + 336 = 628, the starting window width. QSplitter takes the sizes as proportions when
    // they don't add up to its own width, so the handle and margins need no allowance here.
    splitter3_->setSizes({292, 336});

    // The queue under the panes, shown while a session transfers over connections of its own.
    queuePane_ = new TransferQueuePane(transferList_, this);
    // A hidden widget takes no room in a splitter, so the panes have the full height until the
    // queue is shown.
    queuePane_->hide();
    // connectionTransfers_ is looked up when the restart is asked for, since it comes and goes
    // with the session; with none there the request does nothing.
    queuePane_->SetRestartHandler([this] {
        if (connectionTransfers_)
            connectionTransfers_->Start();
    });
    queueSplitter_ = new QSplitter(Qt::Vertical, this);
    queueSplitter_->setObjectName("QueueSplitter");
    queueSplitter_->setHandleWidth(3);
    queueSplitter_->setChildrenCollapsible(false);
    queueSplitter_->addWidget(splitter3_);
    queueSplitter_->addWidget(queuePane_);
    queueSplitter_->setStretchFactor(0, 1);
    // 255 + 60 = 315, the share of this splitter in logSplitter_ below. A saved layout replaces
    // these sizes when RestoreStateFrom runs after construction.
    queueSplitter_->setSizes({255, 60});

    logSplitter_ = new QSplitter(Qt::Vertical, this);
    logSplitter_->setObjectName("LogSplitter");
    logSplitter_->setHandleWidth(3);
    logSplitter_->setChildrenCollapsible(false);
    logSplitter_->addWidget(queueSplitter_);
    logSplitter_->addWidget(log_);
    logSplitter_->setStretchFactor(0, 1);
    logSplitter_->setSizes({315, 55});

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(2, 0, 2, 2);
    layout->setSpacing(2);
    layout->addWidget(BuildTopBar());
    layout->addWidget(logSplitter_, 1);
    setCentralWidget(central);
    status_ = new SessionStatus(statusBar());

    // The bold window font is set once the controls exist and still reaches them, because Qt
    // passes a font down to children for the attributes they haven't set themselves.
    QFont windowFont = font();
    windowFont.setBold(true);
    setFont(windowFont);
    resize(628, 411);
}

// Keeps its four buttons in members, because WireControls connects them and WireKeys puts them
// first in the tab order.
QWidget* TForm1::BuildTopBar() {
    auto* bar = new QFrame(this);
    bar->setObjectName("TopBar");
    bar->setFixedHeight(kTopBarHeight);

    // Both labels get a minimum width of 1 further down, not 0: Qt reads 0 as no minimum set, and
    // the layout would then keep a label as wide as its text.
    auto* banner = new QLabel(QString::fromLatin1(kProgramTitle), bar);
    banner->setObjectName("Banner");
    QFont bannerFont(QStringLiteral("Arial"));
    bannerFont.setPixelSize(19);
    bannerFont.setBold(true);
    banner->setFont(bannerFont);
    banner->setStyleSheet(QStringLiteral("QLabel { color: navy; }"));
    auto* address = new QLabel(QString::fromLatin1(kHomePageAddress), bar);
    address->setObjectName("BannerAddress");
    QFont small = address->font();
    // Said outright so that the address stays in normal weight when BuildLayout, after this method
    // returns, makes the window's font bold.
    small.setBold(false);
    small.setPointSize(7);
    address->setFont(small);
    // The banner gives way when the window is made narrow.
    for (QLabel* label : {banner, address})
        label->setMinimumWidth(1);
    auto* titleColumn = new QVBoxLayout;
    titleColumn->setSpacing(0);
    titleColumn->addWidget(banner);
    titleColumn->addWidget(address);

    auto* rule = new QFrame(bar);
    rule->setFrameShape(QFrame::VLine);
    rule->setFrameShadow(QFrame::Sunken);

    // Alt+C opens the "Connection" menu; the button takes Alt+N.
    connectBtn_ = TopBarButton(tr("Co&nnect"), "ConnectBtn", tr("Connect to FTP-server"), bar);
    button11_ = TopBarButton(tr("&Disconnect"), "Button11", tr("Disconnect to FTP-server"), bar);
    button4_ = TopBarButton(tr("&Stop Transfer"), "Button4", tr("Stop file transfer"), bar);
    explorerButton1_ = new QToolButton(bar);
    explorerButton1_->setObjectName("ExplorerButton1");
    explorerButton1_->setText(tr("  Exit"));
    explorerButton1_->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    explorerButton1_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    explorerButton1_->setAutoRaise(true);
    explorerButton1_->setAccessibleName(PlainCaption(explorerButton1_->text()));

    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->addLayout(titleColumn);
    layout->addWidget(rule);
    layout->addWidget(connectBtn_);
    layout->addWidget(button11_);
    layout->addWidget(button4_);
    layout->addStretch();
    layout->addWidget(explorerButton1_);
    return bar;
}

QWidget* TForm1::BuildArrowStrip() {
    auto* strip = new QWidget(this);
    strip->setObjectName("ArrowStrip");
    strip->setFixedWidth(kArrowStripWidth);
    speedButton1_ = ArrowButton(QStyle::SP_ArrowRight, "SpeedButton1", tr("Upload"),
                                tr("Upload files to FTP - server"), strip);
    speedButton2_ = ArrowButton(QStyle::SP_ArrowLeft, "SpeedButton2", tr("Download"),
                                tr("Download files from FTP - server"), strip);
    auto* layout = new QVBoxLayout(strip);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addStretch();
    layout->addWidget(speedButton1_);
    layout->addWidget(speedButton2_);
    layout->addStretch();
    return strip;
}

namespace {

// Handler is a pointer to a TForm1 member. The handlers are private, but their addresses are taken
// in TForm1's own methods, so this free function can connect them. Qt drops the checked argument
// of triggered, as the handlers take none, and the menu owns the returned action.
template <typename Handler>
QAction* AddEntry(QMenu* menu, const QString& caption, TForm1* window, Handler handler) {
    QAction* action = menu->addAction(caption);
    QObject::connect(action, &QAction::triggered, window, handler);
    return action;
}

} // namespace

// Adds the four view styles as entries; tag is both the entry's position and the number given to
// the handler. The captions have to keep the order of PaneView::ViewStyle, since BuildLocalMenu
// uses a style's value as an index into this menu. With radio the entries are checkable and
// exclude one another; without it they are plain commands that show no current style.
QMenu* TForm1::BuildViewMenu(QMenu* parent, const QString& caption, void (TForm1::*handler)(int),
                             bool radio) {
    QMenu* view = parent->addMenu(caption);
    auto* group = new QActionGroup(view);
    group->setExclusive(radio);
    const QString captions[] = {tr("&Large Icons"), tr("&Small Icons"), tr("&List"), tr("&Details")};
    for (int tag = 0; tag < 4; ++tag) {
        QAction* action = view->addAction(captions[tag]);
        action->setData(tag);
        action->setCheckable(radio);
        group->addAction(action);
        // tag is captured by value, so each entry keeps its own number; by reference, all four
        // would read a loop variable that is gone.
        connect(action, &QAction::triggered, this, [this, handler, tag] { (this->*handler)(tag); });
    }
    return view;
}

// Runs twice, for the menu bar and for the pop-up, which need separate actions because their order
// and contents differ. The pop-up alone has Show in Folder and a check mark on the view style; the
// menu bar alone has Run Application. The popup flag also decides which members of commands_ are
// filled, so both calls are needed.
void TForm1::BuildLocalMenu(QMenu* menu, bool popup) {
    Commands::LocalEntries& entries = popup ? commands_.localPopup : commands_.localMenu;
    AddEntry(menu, tr("Make Directory"), this, &TForm1::Button2Click);
    entries.removeDir = AddEntry(menu, tr("Remove Directory"), this, &TForm1::Button3Click);
    menu->addSeparator();
    entries.viewFile = AddEntry(menu, tr("View File"), this, &TForm1::Button6Click);
    if (popup) {
        entries.renameFile = AddEntry(menu, tr("Rename File"), this, &TForm1::Button8Click);
        entries.deleteFile = AddEntry(menu, tr("&Delete File"), this, &TForm1::Button9Click);
    } else {
        entries.deleteFile = AddEntry(menu, tr("Delete File"), this, &TForm1::Button9Click);
        entries.renameFile = AddEntry(menu, tr("Rename File"), this, &TForm1::Button8Click);
    }
    menu->addSeparator();
    QAction* upload = AddEntry(menu, tr("Upload Selected Files"), this, &TForm1::SpeedButton1Click);
    // Starts disabled: ListFocusChanged enables it when the local list gets the focus and has
    // items.
    upload->setEnabled(false);
    (popup ? commands_.localPopupUpload : commands_.localUpload) = upload;
    if (popup) {
        QAction* show = AddEntry(menu, tr("Show in Folder"), this, &TForm1::ShowInFolderClick);
        show->setEnabled(false);
        commands_.localPopupShowInFolder = show;
    }
    menu->addSeparator();
    QMenu* styles = BuildViewMenu(menu, tr("&View"), &TForm1::MenuItem11Click, popup);
    if (popup) {
        commands_.localPopupStyles = styles->actions().first()->actionGroup();
        // setChecked moves the mark without sending triggered, so MenuItem11Click isn't called and
        // the list's own style isn't touched by this.
        styles->actions()[static_cast<int>(PaneView::ViewStyle::SmallIcons)]->setChecked(true);
    }
    menu->addSeparator();
    if (!popup) {
        AddEntry(menu, tr("Run Application"), this, &TForm1::Button7Click);
        menu->addSeparator();
    }
    QAction* font = menu->addAction(tr("Font"));
    font->setData(0);
    connect(font, &QAction::triggered, this, [this] { Font1Click(0); });
    // aboutToShow comes before the menu is drawn, so what pupLocPopup changes is already seen at
    // this opening, in either of the two menus.
    connect(menu, &QMenu::aboutToShow, this, &TForm1::pupLocPopup);
}

// Fills commands_, whose pointers ListFocusChanged uses unchecked, so this has to run before
// WireControls connects the focus signals. Remote commands such as Rename File exist twice, in the
// menu bar and in pupFtp_, as separate actions: enabling one leaves its twin alone, so a change of
// state must address both, as ListFocusChanged does for the download entries.
void TForm1::BuildMenus() {
    QMenu* connection = menuBar()->addMenu(tr("&Connection"));
    commands_.connect = AddEntry(connection, tr("Connect to FTP - Server"), this, &TForm1::ConnectBtnClick);
    commands_.disconnect = AddEntry(connection, tr("Disconnect"), this, &TForm1::Button11Click);
    commands_.stopTransfer = AddEntry(connection, tr("Stop Transfer"), this, &TForm1::Button4Click);
    connection->addSeparator();
    AddEntry(connection, tr("FTP - Orchard Update"), this, &TForm1::OpenUpdatePage);
    connection->addSeparator();
    AddEntry(connection, tr("&Exit"), this, &TForm1::Exit1Click);

    localMenu_ = menuBar()->addMenu(tr("&Local Computer"));
    BuildLocalMenu(localMenu_, false);

    QMenu* server = menuBar()->addMenu(tr("&FTP - Server"));
    commands_.serverNew = AddEntry(server, tr("New Server"), this, &TForm1::Server1Click);
    commands_.serverProperties = AddEntry(server, tr("Server Properties"), this, &TForm1::Button17Click);
    server->addSeparator();
    commands_.serverMakeDir = AddEntry(server, tr("Make directory"), this, &TForm1::MkDirFTPBtnClick);
    commands_.serverRemoveDir = AddEntry(server, tr("Remove Directory"), this, &TForm1::RmDirFTPBtnClick);
    commands_.changeDirectory = AddEntry(server, tr("Change Directory"), this, &TForm1::ChandDirect1Click);
    commands_.customCommand = AddEntry(server, tr("Custom Command"), this, &TForm1::CustomCommand1Click);
    // A checkable action flips its mark each time it is picked, before triggered is sent, so
    // CustomCommand1Click already finds the new state.
    commands_.customCommand->setCheckable(true);
    server->addSeparator();
    commands_.serverDelete = AddEntry(server, tr("Delete Server/File"), this, &TForm1::Delete1Click);
    commands_.serverRename = AddEntry(server, tr("Rename File"), this, &TForm1::Button12Click);
    server->addSeparator();
    commands_.serverDownload =
        AddEntry(server, tr("Download Selected Files"), this, &TForm1::SpeedButton2Click);
    commands_.serverDownload->setEnabled(false);
    server->addSeparator();
    BuildViewMenu(server, tr("&View Files/Servers"), &TForm1::LargeIcons1Click, false);
    server->addSeparator();
    QAction* remoteFont = server->addAction(tr("Font"));
    remoteFont->setData(1);
    connect(remoteFont, &QAction::triggered, this, [this] { Font1Click(1); });

    QMenu* about = menuBar()->addMenu(tr("&About"));
    AddEntry(about, tr("FTP - Orchard Home Page"), this, &TForm1::OpenHomePage);

    pupFtp_ = new QMenu(this);
    pupFtp_->setObjectName("pupFtp");
    commands_.popupNewServer = AddEntry(pupFtp_, tr("&New Server"), this, &TForm1::Server1Click);
    commands_.popupProperties = AddEntry(pupFtp_, tr("Server &Properties"), this, &TForm1::Button17Click);
    pupFtp_->addSeparator();
    commands_.popupMakeDir = AddEntry(pupFtp_, tr("Make Directory"), this, &TForm1::MkDirFTPBtnClick);
    commands_.popupRemoveDir = AddEntry(pupFtp_, tr("Remove Directory"), this, &TForm1::RmDirFTPBtnClick);
    commands_.popupRename = AddEntry(pupFtp_, tr("Rename File"), this, &TForm1::Button12Click);
    commands_.popupDelete = AddEntry(pupFtp_, tr("&Delete Server/File"), this, &TForm1::Delete1Click);
    pupFtp_->addSeparator();
    commands_.popupDownload =
        AddEntry(pupFtp_, tr("Download Selected Files"), this, &TForm1::SpeedButton2Click);
    commands_.popupDownload->setEnabled(false);
    pupFtp_->addSeparator();
    BuildViewMenu(pupFtp_, tr("&View"), &TForm1::LargeIcons1Click, false);
    pupFtp_->addSeparator();
    QAction* popupFont = pupFtp_->addAction(tr("Font"));
    popupFont->setData(1);
    connect(popupFont, &QAction::triggered, this, [this] { Font1Click(1); });

    // The pop-up runs this as it opens, before it is drawn. The server menu in the menu bar has no
    // such connection and shows the state that was set last.
    connect(pupFtp_, &QMenu::aboutToShow, this, &TForm1::UpdateRemoteCommands);

    pupLoc_ = new QMenu(this);
    pupLoc_->setObjectName("pupLoc");
    BuildLocalMenu(pupLoc_, true);
}

// Several controls lead to one handler: Button12Click is reached from a button, two menu entries
// and the F2 key. A condition for a command therefore belongs in its handler, where it holds for
// every way in, while a disabled control closes just one. The panes from BuildLayout must exist by
// now.
void TForm1::WireControls() {
    connect(connectBtn_, &QPushButton::clicked, this, &TForm1::ConnectBtnClick);
    connect(button11_, &QPushButton::clicked, this, &TForm1::Button11Click);
    connect(button4_, &QPushButton::clicked, this, &TForm1::Button4Click);
    connect(explorerButton1_, &QToolButton::clicked, this, &TForm1::ExplorerButton1Click);
    connect(speedButton1_, &QToolButton::clicked, this, &TForm1::SpeedButton1Click);
    connect(speedButton2_, &QToolButton::clicked, this, &TForm1::SpeedButton2Click);

    connect(local_->Button2(), &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(local_->Button3(), &QPushButton::clicked, this, &TForm1::Button3Click);
    connect(local_->Button8(), &QPushButton::clicked, this, &TForm1::Button8Click);
    connect(local_->Button9(), &QPushButton::clicked, this, &TForm1::Button9Click);
    connect(local_->Button6(), &QPushButton::clicked, this, &TForm1::Button6Click);
    connect(local_->Button7(), &QPushButton::clicked, this, &TForm1::Button7Click);
    connect(local_->SpeedButton4(), &QToolButton::clicked, this, &TForm1::SpeedButton4Click);
    connect(local_, &LocalPane::DirectoryListClicked, this, &TForm1::dlbxClick);
    connect(local_, &LocalPane::Filled, this, &TForm1::lvLocChange);
    connect(local_, &LocalPane::Failed, this, &TForm1::AppendLogText);
    PaneView* files = local_->lvLoc();
    connect(files, &PaneView::OpenRequested, this, &TForm1::lvLocDblClick);
    connect(files, &PaneView::Changed, this, &TForm1::lvLocChange);
    connect(files, &PaneView::ContextMenuRequested, this, [this](const QPoint& at) { pupLoc_->popup(at); });
    connect(files, &PaneView::FocusEntered, this, [this, files] { ListFocusChanged(files, true); });
    connect(files, &PaneView::FocusLeft, this, [this, files] { ListFocusChanged(files, false); });
    // Drops are handled once the drag has ended: the set may ask questions in dialogs of its own.
    files->SetDropSource(remote_->FTPView());
    // The gate is asked at the time of the drag, while the queued handler runs later from the
    // event loop; the window's state can have changed in between.
    files->SetDropGate([this] { return lvLocDragOver(); });
    connect(files, &PaneView::DroppedFrom, this, &TForm1::lvLocDragDrop, Qt::QueuedConnection);

    connect(remote_->Button1(), &QPushButton::clicked, this, &TForm1::Server1Click);
    connect(remote_->Button17(), &QPushButton::clicked, this, &TForm1::Button17Click);
    connect(remote_->MkDirFTPBtn(), &QPushButton::clicked, this, &TForm1::MkDirFTPBtnClick);
    connect(remote_->RmDirFTPBtn(), &QPushButton::clicked, this, &TForm1::RmDirFTPBtnClick);
    connect(remote_->Button12(), &QPushButton::clicked, this, &TForm1::Button12Click);
    connect(remote_->Button13(), &QPushButton::clicked, this, &TForm1::Delete1Click);
    connect(remote_->FTPOneLevelUp(), &QToolButton::clicked, this, &TForm1::FTPOneLevelUpClick);
    // activated is sent for a choice the user makes, not when code changes the current entry, so
    // filling the box doesn't start a change of directory.
    connect(remote_->FTPPath(), &QComboBox::activated, this, &TForm1::FTPPathChange);
    PaneView* remoteFiles = remote_->FTPView();
    connect(remoteFiles, &PaneView::OpenRequested, this, &TForm1::FTPViewDblClick);
    connect(remoteFiles, &PaneView::Changed, this, &TForm1::FTPViewChange);
    connect(remoteFiles, &PaneView::ContextMenuRequested, this,
            [this](const QPoint& at) { pupFtp_->popup(at); });
    connect(remoteFiles, &PaneView::FocusEntered, this,
            [this, remoteFiles] { ListFocusChanged(remoteFiles, true); });
    connect(remoteFiles, &PaneView::FocusLeft, this,
            [this, remoteFiles] { ListFocusChanged(remoteFiles, false); });
    remoteFiles->SetDropSource(local_->lvLoc());
    // The local pane gets no such call, so files from other programs land here alone. They arrive
    // through LocalFilesDropped, apart from the DroppedFrom used for the other pane's rows.
    remoteFiles->SetTakesLocalFiles(true);
    remoteFiles->SetDropGate([this] { return FTPViewDragOver(); });
    connect(remoteFiles, &PaneView::DroppedFrom, this, &TForm1::FTPViewDragDrop, Qt::QueuedConnection);
    connect(remoteFiles, &PaneView::LocalFilesDropped, this, &TForm1::FTPViewDropFiles, Qt::QueuedConnection);
    connect(remote_->SpeedButton5(), &QToolButton::clicked, this, &TForm1::SpeedButton5Click);
    // The keys typed into the box reach the box itself (its line edit is its focus proxy's other side).
    remote_->cbCmd()->installEventFilter(this);
    // lineEdit() is null for a box that isn't editable, and switching editing off and on again
    // creates another line edit without this filter, so cbCmd has to be editable from here on.
    remote_->cbCmd()->lineEdit()->installEventFilter(this);

    // Resizing the window changes this panel's width without a splitterMoved signal; eventFilter
    // catches that and calls FormResize.
    remote_->FTPPathPanel()->installEventFilter(this);
    connect(splitter3_, &QSplitter::splitterMoved, this, &TForm1::Splitter3Moved);
    WireKeys();
}

void TForm1::WireKeys() {
    // Keys of a list act on that list's pane; F5 refreshes the pane that has the focus (both elsewhere).
    const auto paneKey = [this](QWidget* list, const QKeySequence& key, void (TForm1::*handler)()) {
        auto* shortcut = new QShortcut(key, list);
        // The default context is the whole window. There the same key registered for both lists
        // would be ambiguous, and Qt would activate neither shortcut.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, handler);
    };
    // One row per list: the widget, then its handlers for delete, rename and up. F2 thus runs
    // Button12Click in the remote list and Button8Click in the local one.
    for (const auto& [list, remove, rename, up] :
         {std::tuple{static_cast<QWidget*>(remote_->FTPView()), &TForm1::Delete1Click, &TForm1::Button12Click,
                     &TForm1::FTPOneLevelUpClick},
          std::tuple{static_cast<QWidget*>(local_->lvLoc()), &TForm1::Button9Click, &TForm1::Button8Click,
                     &TForm1::SpeedButton4Click}}) {
        paneKey(list, QKeySequence::Delete, remove);
        paneKey(list, Qt::Key_F2, rename);
        paneKey(list, Qt::Key_Backspace, up);
        paneKey(list, QKeyCombination(Qt::AltModifier, Qt::Key_Up), up);
    }
    // Belongs to the window, so it isn't tied to one pane; RefreshClick itself looks at the focus
    // to pick what to read again.
    auto* refresh = new QShortcut(QKeySequence::Refresh, this);
    connect(refresh, &QShortcut::activated, this, &TForm1::RefreshClick);

    // Tab goes through the window as it reads: the top bar, the local pane, the arrows, the remote pane,
    // the command box, the log.
    const QList<QWidget*> localViews = local_->lvLoc()->Views();
    const QList<QWidget*> remoteViews = remote_->FTPView()->Views();
    // A control missing from this list keeps whatever place Qt gave it, so a new one has to be
    // added where it appears on the screen. The widgets must be in this window already, as
    // setTabOrder doesn't link across windows.
    const QList<QWidget*> order = {connectBtn_,
                                   button11_,
                                   button4_,
                                   explorerButton1_,
                                   local_->Button2(),
                                   local_->Button3(),
                                   local_->Button8(),
                                   local_->Button9(),
                                   local_->DriveComboBox1(),
                                   local_->SpeedButton4(),
                                   local_->dlbx(),
                                   local_->Button6(),
                                   local_->Button7(),
                                   local_->Filter(),
                                   localViews[0],
                                   localViews[1],
                                   speedButton1_,
                                   speedButton2_,
                                   remote_->Button1(),
                                   remote_->Button17(),
                                   remote_->MkDirFTPBtn(),
                                   remote_->RmDirFTPBtn(),
                                   remote_->Button12(),
                                   remote_->Button13(),
                                   remote_->FTPPath(),
                                   remote_->FTPOneLevelUp(),
                                   remote_->Filter(),
                                   remoteViews[0],
                                   remoteViews[1],
                                   remote_->cbCmd(),
                                   remote_->SpeedButton5(),
                                   log_};
    // Links neighbours in sequence: i = 1 puts button11_ after connectBtn_, i = 2 puts button4_
    // after button11_. Each call continues the chain from the widget placed by the call before, so
    // the pairs must run from front to back.
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
}

// Each event is bound to a method of this window, and the destructor resets every one set here. An
// event added here needs its Reset there, or the engine could call into a window that is being
// destroyed.
void TForm1::WireEngine() {
    TLumoFtp& ftp = *ftp1_;
    ftp.OnFtpInfo = TLumoFtp::TFtpInfoEvent::Member<&TForm1::Ftp1FtpInfo>(this);
    ftp.OnFtpNeedInfo = TLumoFtp::TFtpInfoNeededEvent::Member<&TForm1::Ftp1FtpNeedInfo>(this);
    ftp.OnFtpError = TLumoFtp::TFtpErrorEvent::Member<&TForm1::Ftp1FtpError>(this);
    ftp.OnFtpCertificate = TLumoFtp::TFtpCertificateEvent::Member<&TForm1::Ftp1FtpCertificate>(this);
    ftp.OnFtpCertificateChanged =
        TLumoFtp::TFtpCertificateChangeEvent::Member<&TForm1::Ftp1FtpCertificateChanged>(this);
    ftp.OnLoggedIn = TLumoFtp::TNotifyEvent::Member<&TForm1::Ftp1LoggedIn>(this);
    ftp.OnFtpReady = TLumoFtp::TNotifyEvent::Member<&TForm1::Ftp1FtpReady>(this);
    ftp.OnFtpQuit = TLumoFtp::TNotifyEvent::Member<&TForm1::Ftp1FtpQuit>(this);
    ftp.OnDirectoryChanged = TLumoFtp::TNotifyEvent::Member<&TForm1::Ftp1DirectoryChanged>(this);
    ftp.OnDirectoryCreated = TLumoFtp::TNotifyEvent::Member<&TForm1::Ftp1DirectoryCreated>(this);
    ftp.OnDirectoryDeleted = TLumoFtp::TNotifyEvent::Member<&TForm1::Ftp1DirectoryDeleted>(this);
    ftp.OnFileDeleted = TLumoFtp::TNotifyEvent::Member<&TForm1::Ftp1FileDeleted>(this);
    ftp.OnListingDone = TLumoFtp::TNotifyEvent::Member<&TForm1::Ftp1ListingDone>(this);
    ftp.OnFileRenamed = TLumoFtp::TNotifyEvent::Member<&TForm1::NeedNewFTPListing>(this);
    ftp.OnFileReceived = TLumoFtp::TNotifyEvent::Member<&TForm1::Ftp1FileReceived>(this);
    ftp.OnFileStored = TLumoFtp::TNotifyEvent::Member<&TForm1::Ftp1FileStored>(this);
}

} // namespace lumo
