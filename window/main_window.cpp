/*
 * Runs the main window's life from construction to closing. The constructor builds the controls,
 * then the menus, connects both and sets up the engine; the first show event fills the panes and
 * sets the starting state. Closing takes two steps while a server is connected: the first request
 * sends QUIT, and a later one is accepted, saves the layout and emits Closed. RestoreStateFrom
 * names the file that SaveState writes, so without that call nothing is kept. The refresh and busy
 * methods share paneBusy_, which is raised before a listing is asked for.
 */
#include "window/main_window.h"

#include "dialogs/progress_dialog.h"
#include "ftp/log_line_assembler.h"
#include "window/connection_transfers.h"
#include "window/local_pane.h"
#include "window/log_view.h"
#include "window/pane_view.h"
#include "window/path_bar.h"
#include "window/program_title.h"
#include "window/remote_pane.h"
#include "window/transfer_queue_pane.h"
#include "window/web_pages.h"
#include "window/window_state.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QEvent>
#include <QLineEdit>
#include <QSplitter>
#include <QToolButton>

namespace lumo {

namespace {

constexpr std::int32_t kTimeOutConnect = 30;
constexpr std::int32_t kTimeOutArp = 20;
constexpr std::uint16_t kFtpPort = 21;
constexpr int kPathMargin = 6;

} // namespace

// BuildLayout has to come first, as WireControls dereferences the panes it creates, and BuildMenus
// second, as ListFocusChanged uses the actions in commands_ without a null check. ftp1_ is made in
// the initializer list and declared ahead of transferEngine_, whose initializer dereferences it.
TForm1::TForm1(UserQuestions& questions, PasswordStore& passwords, ServerListLocation serverListLocation,
               QWidget* parent)
    : QMainWindow(parent), questions_(questions), passwords_(passwords),
      serverListLocation_(std::move(serverListLocation)),
      openWebPage_([](const QUrl& address) { return QDesktopServices::openUrl(address); }),
      ftp1_(std::make_unique<TLumoFtp>()), received_(std::make_unique<LogLineAssembler>()) {
    setObjectName("Form1");
    setWindowTitle(QString::fromLatin1(kProgramTitle));
    BuildLayout();
    BuildMenus();
    WireControls();
    FormCreate();
    passwords_.OnKeyringUnavailable = [window = QPointer<TForm1>(this)](const std::string& reason) {
        if (window)
            window->KeyringUnavailable(reason);
    };
}

TForm1::~TForm1() {
    passwords_.OnKeyringUnavailable = {};
    // Rows in transit are kept as queued; the queue's view goes before the list it shows.
    connectionTransfers_.reset();
    delete queuePane_;
    // The panes announce focus and changes while their controls go; the handlers are gone by then.
    for (QObject* pane : {static_cast<QObject*>(remote_), static_cast<QObject*>(remote_->FTPView()),
                          static_cast<QObject*>(local_), static_cast<QObject*>(local_->lvLoc())})
        disconnect(pane, nullptr, this, nullptr);
    // The engine may still report while it goes; nobody is listening any more.
    TLumoFtp& ftp = *ftp1_;
    // Each event bound in WireEngine is reset in this destructor. ftp1_ is declared before the
    // transfer queue and the delete chain, so it is destroyed after them, and a late event would
    // reach handlers whose members no longer exist.
    for (TLumoFtp::TNotifyEvent* event :
         {&ftp.OnFtpReady, &ftp.OnLoggedIn, &ftp.OnDirectoryChanged, &ftp.OnDirectoryCreated,
          &ftp.OnDirectoryDeleted, &ftp.OnFileDeleted, &ftp.OnFileReceived, &ftp.OnFileStored,
          &ftp.OnListingDone, &ftp.OnFileRenamed, &ftp.OnFtpQuit})
        event->Reset();
    ftp.OnFtpInfo.Reset();
    ftp.OnFtpNeedInfo.Reset();
    ftp.OnFtpError.Reset();
    ftp.OnFtpCertificate.Reset();
    ftp.OnFtpCertificateChanged.Reset();
}

void TForm1::FormCreate() {
    TLumoFtp& ftp = *ftp1_;
    ftp.SetFtpPort(kFtpPort);
    ftp.SetTransferMode(TTransferType::BinaryTransfer);
    ftp.SetServerType(TFTPServerType::ftpstAutoDetect);
    ftp.SetTimeOutConnect(kTimeOutConnect);
    ftp.SetTimeOutArp(kTimeOutArp);
    WireEngine();
}

// Qt sends a show event again after the window was hidden; without shown_ a second one would put a
// running session back to NotConnected.
void TForm1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

void TForm1::FormShow() {
    LoadServerList();
    serverListMode_ = true;
    SetSessionState(SessionState::NotConnected, {});
    local_->FillLocalList();
    CloseProgress();
    FormResize();
}

void TForm1::closeEvent(QCloseEvent* event) {
    // A second request while the first waits for the server closes at once: a server that never answers
    // QUIT cannot hold the program open.
    if (ftp1_->FtpConnected() && !quitPending_) {
        event->ignore();
        // Set ahead of Quit(), because engine events can arrive nested inside that call and
        // handlers go by the state they find.
        quitPending_ = true;
        ftp1_->Quit();
        return;
    }
    event->accept();
    SaveState();
    QMainWindow::closeEvent(event);
    emit Closed();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == remote_->FTPPathPanel() && event->type() == QEvent::Resize)
        FormResize();
    if ((watched == remote_->cbCmd() || watched == remote_->cbCmd()->lineEdit()) &&
        event->type() == QEvent::KeyPress && cbCmdKeyPress(static_cast<QKeyEvent*>(event)))
        return true;
    return QMainWindow::eventFilter(watched, event);
}

bool TForm1::RestoreStateFrom(const QString& file) {
    // Kept even when nothing can be loaded, so that a first run still saves its layout on closing.
    stateFile_ = file;
    const std::optional<WindowStateValues> kept = WindowStateFile(file).Load();
    if (!kept)
        return false;
    splitter3_->restoreState(kept->panesSplitter);
    logSplitter_->restoreState(kept->logSplitter);
    queueSplitter_->restoreState(kept->queueSplitter);
    local_->Columns()->restoreState(kept->localSplitter);
    for (const auto& [list, pane] :
         {std::pair{local_->lvLoc(), kept->local}, std::pair{remote_->FTPView(), kept->remote}}) {
        if (pane.columnWidths.size() == 3)
            list->SetColumnWidths(pane.columnWidths[0], pane.columnWidths[1], pane.columnWidths[2]);
        list->SortBy(pane.sortColumn, static_cast<Qt::SortOrder>(pane.sortOrder));
    }
    if (kept->local.viewStyle >= 0 && kept->local.viewStyle <= 3)
        MenuItem11Click(kept->local.viewStyle);
    // Only stored: the window starts on the server list, which has a style of its own.
    if (kept->remote.viewStyle >= 0 && kept->remote.viewStyle <= 3)
        listingStyle_ = static_cast<PaneView::ViewStyle>(kept->remote.viewStyle);
    // A folder that is gone leaves the pane where it starts.
    if (!kept->localFolder.isEmpty())
        local_->SetShownDirectory(kept->localFolder);
    // The result speaks for the geometry alone; when it is false, the splitters and columns above
    // have still been restored.
    return restoreGeometry(kept->geometry);
}

void TForm1::SaveState() const {
    if (stateFile_.isEmpty())
        return;
    // The style is a separate argument because the remote list may be showing the server list at
    // closing; listingStyle_ holds the one to keep.
    const auto pane = [](const PaneView* list, PaneView::ViewStyle style) {
        return PaneState{list->ColumnWidths(), list->SortColumn(), static_cast<int>(list->SortOrder()),
                         static_cast<int>(style)};
    };
    WindowStateFile(stateFile_)
        .Save({saveGeometry(), splitter3_->saveState(), logSplitter_->saveState(),
               local_->Columns()->saveState(), pane(local_->lvLoc(), local_->lvLoc()->Style()),
               pane(remote_->FTPView(), listingStyle_), local_->ShownDirectory(),
               queueSplitter_->saveState()});
}

// The path box gets what its panel leaves beside the up button: a 336 wide panel with a 30 wide
// button panel gives 336 - 30 - 6 = 300. A result below zero is raised to 0.
void TForm1::FormResize() {
    const int width = remote_->FTPPathPanel()->width() - remote_->UpButtonPanel()->width() - kPathMargin;
    remote_->FTPPath()->setFixedWidth(std::max(width, 0));
}

void TForm1::Splitter3Moved() {
    FormResize();
}

// The dialog's answer comes later, so the list is chosen now, and the guard in ForThisWindow
// covers it too, as it goes with the window. No font chosen leaves the list as it is.
void TForm1::Font1Click(int tag) {
    QWidget* list = tag == 1 ? static_cast<QWidget*>(remote_->FTPView()) : local_->lvLoc();
    questions_.ChooseFont(list->font(), ForThisWindow([list](const std::optional<QFont>& chosen) {
                              if (chosen)
                                  list->setFont(*chosen);
                          }));
}

void TForm1::OpenUpdatePage() {
    OpenWebPage(kUpdatePageAddress);
}

void TForm1::OpenHomePage() {
    OpenWebPage(kHomePageAddress);
}

void TForm1::OpenWebPage(const char* address) {
    if (!openWebPage_(QUrl(QString::fromLatin1(address))))
        questions_.ShowMessage(tr("Error"), tr("No internet connection.."), MessageIcon::Error);
}

void TForm1::Exit1Click() {
    close();
}

void TForm1::ExplorerButton1Click() {
    close();
}

// Each pane is skipped only when the other has the focus, so with the focus in the log, or
// nowhere, both are read again.
void TForm1::RefreshClick() {
    QWidget* focus = QApplication::focusWidget();
    const bool remote = focus != nullptr && remote_->isAncestorOf(focus);
    const bool local = focus != nullptr && local_->isAncestorOf(focus);
    if (!local)
        RefreshRemote();
    if (!remote)
        local_->RefreshKeepingSelection();
}

void TForm1::RefreshRemote() {
    if (serverListMode_) {
        LoadServerList();
        return;
    }
    // The request is dropped, not kept for later, while the pane, the engine or a transfer set is
    // busy.
    if (paneBusy_ || !RemoteIdle() || transfers_.Running())
        return;
    BeginPaneBusy();
    AppendLog("Waiting for directory listing");
    ListRemoteDirectory();
}

void TForm1::ListFocusChanged(PaneView* list, bool focused) {
    const bool enabled = focused && list->ItemCount() > 0;
    if (list == remote_->FTPView()) {
        commands_.serverDownload->setEnabled(enabled);
        commands_.popupDownload->setEnabled(enabled);
    } else {
        commands_.localUpload->setEnabled(enabled);
        commands_.localPopupUpload->setEnabled(enabled);
    }
}

// Takes QObject because widgets and actions share no base with setEnabled; a null or another kind
// of object is skipped.
void TForm1::EnableAll(bool enabled, std::initializer_list<QObject*> controls) {
    for (QObject* control : controls) {
        if (auto* widget = qobject_cast<QWidget*>(control))
            widget->setEnabled(enabled);
        else if (auto* action = qobject_cast<QAction*>(control))
            action->setEnabled(enabled);
    }
}

// A flag, not a count: one EndPaneBusy undoes any number of calls. The cursor only shows the wait
// and blocks no clicks, so handlers have to check paneBusy_, as RefreshRemote does.
void TForm1::BeginPaneBusy() {
    paneBusy_ = true;
    for (QWidget* widget :
         {static_cast<QWidget*>(remote_->FTPView()), static_cast<QWidget*>(remote_->FTPPath()),
          static_cast<QWidget*>(remote_->FTPOneLevelUp()), static_cast<QWidget*>(local_->SpeedButton4())})
        widget->setCursor(Qt::WaitCursor);
    remote_->FTPPath()->setEnabled(false);
}

void TForm1::EndPaneBusy() {
    paneBusy_ = false;
    for (QWidget* widget :
         {static_cast<QWidget*>(remote_->FTPView()), static_cast<QWidget*>(remote_->FTPPath()),
          static_cast<QWidget*>(remote_->FTPOneLevelUp()), static_cast<QWidget*>(local_->SpeedButton4())})
        widget->unsetCursor();
    remote_->FTPPath()->setEnabled(true);
}

} // namespace lumo
