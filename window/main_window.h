// TForm1: the main window. The local computer on the left, the FTP server on the right, the conversation
// logged across the bottom, a top bar with the session buttons, and four menus.
//
// The window owns the FTP engine Ftp1 and the server list, and routes every button, menu entry and engine
// event to one named handler. The handlers live by subject:
//
//   main_window.cpp         creation, first showing, closing, resizing, fonts, web pages, focus, busy states
//   main_window_layout.cpp  the controls and the command table (menus, pop-up menus, buttons)
//   session_control.cpp     connecting, login prompts, the log, error messages, disconnecting, raw commands
//   remote_commands.cpp     the remote pane: listings, the path bar, navigation, the remote commands and
//                           the engine's completion events for them, the server-list commands
//   local_commands.cpp      the local pane: navigation, view and run, the local file commands
//   connect_to_url.cpp      the ftp:// or ftpes:// address the program was started with
//   transfer_commands.cpp   transfers: the arrows, the menu entries and the drops that form a set, the
//                           transfer queue's view of the window, the progress window, stopping a transfer
//   queue_commands.cpp      transfers over connections of their own: the queue of an entry with
//                           Connections above 0, the panes read again after a set, the resume question
//
// The transfer queue (session/transfer_queue.h) works off a set; the window hands it the engine's
// completion events first, and does its own handling when the queue says an event is not its set's.
//
// Every question to the user goes through UserQuestions, so tests answer them from a script. Questions
// open once the action that asked has returned, and their answers come back later: an answer's callback
// acts on the state of its moment and does nothing when what it answered has gone (the window, or the
// connect attempt). Engine events can arrive nested inside an operation or another handler; handlers act on
// the state of that moment, and nothing an engine callback may still be running in is deleted before it
// returns.
#pragma once

#include "dialogs/progress_dialog.h"
#include "dialogs/user_questions.h"
#include "ftp/lumo_ftp.h"
#include "session/local_file_ops.h"
#include "session/transfer_ftp_engine.h"
#include "session/transfer_list.h"
#include "session/transfer_queue.h"
#include "session/transfer_window.h"
#include "stores/password_store.h"
#include "stores/queue_file.h"
#include "stores/server_list.h"
#include "stores/server_list_location.h"
#include "stores/trusted_certificates.h"
#include "window/app_busy.h"
#include "window/desktop_notifier.h"
#include "window/listing_progress_log.h"
#include "window/pane_view.h"
#include "window/queue_set_report.h"
#include "window/remote_delete_chain.h"
#include "window/remote_folder_walk.h"
#include "window/run_launcher.h"
#include "window/session_state.h"

#include <QApplication>
#include <QMainWindow>
#include <QPointer>
#include <QUrl>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>

class QAction;
class QKeyEvent;
class QActionGroup;
class QMenu;
class QPushButton;
class QSplitter;
class QToolButton;

namespace lumo {

class ConnectionTransfers;
class LocalPane;
class LogLineAssembler;
class LogView;
class RemotePane;
class SessionStatus;
class TransferQueuePane;

class TForm1 : public QMainWindow, private TransferWindow {
    Q_OBJECT
public:
    // Opens an address in the default web browser; false when that failed.
    using WebPageOpener = std::function<bool(const QUrl& address)>;

    TForm1(UserQuestions& questions, PasswordStore& passwords, ServerListLocation serverListLocation,
           QWidget* parent = nullptr);
    ~TForm1() override;

    TLumoFtp& Ftp1() { return *ftp1_; }
    bool AppBusySet() const { return appBusy_.IsSet(); }
    bool PaneBusy() const { return paneBusy_; }
    bool ServerListMode() const { return serverListMode_; }
    bool QuitPending() const { return quitPending_; }
    SessionState Session() const { return sessionState_; }
    const ServerList& Servers() const { return serverList_; }
    LogView& LogPane() { return *log_; }
    TProgress* Progress() const { return progress_; }
    const TransferQueue& Transfers() const { return transfers_; }
    // The queue of transfers over connections of their own (entries with Connections above 0).
    const TransferList& QueuedTransfers() const { return transferList_; }
    bool QueueBusy() const;
    // What the window tells the desktop about its transfer sets.
    DesktopNotifier& Desktop() { return desktop_; }
    void SetWebPageOpener(WebPageOpener opener) { openWebPage_ = std::move(opener); }
    // How "Run" starts a program or opens a document.
    void SetRunLauncher(RunLauncher launcher) { runLauncher_ = std::move(launcher); }
    // Where the certificates trusted always are kept (by default the user's own file).
    void SetTrustedCertificates(TrustedCertificates store) { trustedCertificates_ = std::move(store); }
    // The file the window remembers its size, place, splitters, columns, view styles and local folder in
    // (WindowStateFile); without one it remembers nothing. Before the window is first shown: true when an
    // earlier run's place and size were restored.
    bool RestoreStateFrom(const QString& file);
    // The file the queue is kept in across restarts (by default the user's own).
    void SetQueueFile(std::filesystem::path file) { queueFile_ = std::move(file); }
    // Logs in to an ftp:// or ftpes:// address the program was started with (connect_to_url.cpp).
    void ConnectToUrl(const QString& address);

    // Transfers (the progress window lives while a set of files moves).
    void OpenProgress() override;
    void CloseProgress() override;

signals:
    // The window has closed for good; the program ends.
    void Closed();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The menu entries whose state other handlers change.
    struct Commands {
        QAction* connect = nullptr;
        QAction* disconnect = nullptr;
        QAction* stopTransfer = nullptr;
        QAction* localUpload = nullptr;
        QAction* serverNew = nullptr;
        QAction* serverProperties = nullptr;
        QAction* serverMakeDir = nullptr;
        QAction* serverRemoveDir = nullptr;
        QAction* changeDirectory = nullptr;
        QAction* customCommand = nullptr;
        QAction* serverDelete = nullptr;
        QAction* serverRename = nullptr;
        QAction* serverDownload = nullptr;
        QAction* popupNewServer = nullptr;
        QAction* popupProperties = nullptr;
        QAction* popupMakeDir = nullptr;
        QAction* popupRemoveDir = nullptr;
        QAction* popupRename = nullptr;
        QAction* popupDelete = nullptr;
        QAction* popupDownload = nullptr;
        QAction* localPopupUpload = nullptr;
        QAction* localPopupShowInFolder = nullptr;
        // The local menus' entries whose state follows the file list, in the menu and the pop-up.
        struct LocalEntries {
            QAction* removeDir = nullptr;
            QAction* viewFile = nullptr;
            QAction* renameFile = nullptr;
            QAction* deleteFile = nullptr;
        } localMenu, localPopup;
        QActionGroup* localPopupStyles = nullptr; // the pop-up's "View" entries, checked by style
    };

    // main_window_layout.cpp
    void BuildLayout();
    QWidget* BuildTopBar();
    QWidget* BuildArrowStrip();
    void BuildMenus();
    void BuildLocalMenu(QMenu* menu, bool popup);
    QMenu* BuildViewMenu(QMenu* parent, const QString& caption, void (TForm1::*handler)(int), bool radio);
    void WireControls();
    void WireKeys();
    void WireEngine();

    // An answer's callback for this window: nothing happens when the window has gone meanwhile.
    template <typename Handler> auto ForThisWindow(Handler handler) {
        return [window = QPointer<TForm1>(this), handler = std::move(handler)](const auto&... answer) {
            if (window)
                handler(answer...);
        };
    }

    // main_window.cpp: window-level behaviour
    void FormCreate();
    void FormShow();
    void FormResize();
    void Splitter3Moved();
    // The font of a pane (tag 1: remote, else local), chosen in the font dialog.
    void Font1Click(int tag);
    void OpenUpdatePage();
    void OpenHomePage();
    void OpenWebPage(const char* address);
    // Connection > Exit.
    void Exit1Click();
    // F5: the pane with the focus reads its directory again; both when neither has it.
    void RefreshClick();
    void RefreshRemote();
    // The toolbar's exit button.
    void ExplorerButton1Click();
    void ListFocusChanged(PaneView* list, bool focused);
    void SaveState() const;
    void BeginPaneBusy() override;
    void EndPaneBusy() override;
    // Enables or disables widgets and actions alike.
    static void EnableAll(bool enabled, std::initializer_list<QObject*> controls);

    // session_control.cpp
    void ConnectBtnClick();
    void ConnectByHand(const ConnectionDetails& details);
    void ConnectFromEntry();
    void ConnectToEntry(const ServerEntry& entry);
    // The password of a named login, asked before the login; `save` keeps it once the server takes it.
    void AskPasswordFor(const ServerEntry& entry, std::uint64_t attempt, bool save);
    void LoginFromEntry(const ServerEntry& entry);
    void StartLogin();
    void SetSessionState(SessionState state, const std::string& server);
    // Ends the login, or the session whose server keeps it waiting, at once.
    void EndSessionNow(const QString& logLine);
    void SavePasswordTaken();
    void KeyringUnavailable(const std::string& reason);
    // The fingerprint trusted always for the server, or none, as the engine's TrustedFingerprint.
    void UseTrustedFingerprint(const std::string& host, std::uint16_t port);
    void KeepTrustedAlways(const std::string& host, std::uint16_t port, const std::string& fingerprint,
                           TrustedCertificates::Replace replace = TrustedCertificates::Replace::No);
    // Disconnect.
    void Button11Click();
    // Server > Custom Command: asks for a raw command and sends it.
    void CustomCommand1Click();
    // "Do It": sends the command box's text.
    void SpeedButton5Click();
    bool cbCmdKeyPress(QKeyEvent* key); // true: the key was Enter, taken as "Do It"
    void SetSessionControls(bool connected);
    void LoadServerList();
    void ServerListModeOn();
    // A line of bytes (the server's text, names): shown with control characters escaped.
    void AppendLog(const std::string& line);
    // A line the window put together from shown texts.
    void AppendLogText(const QString& line);
    void Ftp1FtpInfo(TLumoFtp* sender, FtpInfo info, const std::string& addinfo);
    void Ftp1FtpNeedInfo(TLumoFtp* sender, TFtpInfoNeeded need, std::string& value);
    void Ftp1FtpError(TLumoFtp* sender, FtpError code, const std::string& addinfo);
    void Ftp1FtpCertificate(TLumoFtp* sender, TLumoFtp::CertificateQuestion& question);
    void Ftp1FtpCertificateChanged(TLumoFtp* sender, const TLumoFtp::CertificateChange& change);
    void Ftp1LoggedIn(TLumoFtp* sender);
    void Ftp1FtpReady(TLumoFtp* sender);
    void Ftp1FtpQuit(TLumoFtp* sender);

    // remote_commands.cpp
    void Ftp1ListingDone(TLumoFtp* sender);
    void FTPPathChange(int index);
    // Enter or a double click on the remote pane: logs in to a server entry, or enters a folder.
    void FTPViewDblClick();
    void FTPOneLevelUpClick();
    // Server > Change Directory: asks for a remote folder and enters it.
    void ChandDirect1Click();
    // ListDirectory, with the busy indicator of the status bar.
    void ListRemoteDirectory();
    void Ftp1DirectoryChanged(TLumoFtp* sender);
    void Ftp1DirectoryCreated(TLumoFtp* sender);
    void Ftp1DirectoryDeleted(TLumoFtp* sender);
    void Ftp1FileDeleted(TLumoFtp* sender);
    void NeedNewFTPListing(TLumoFtp* sender);
    // Makes a remote folder.
    void MkDirFTPBtnClick();
    // Removes the selected remote folder.
    void RmDirFTPBtnClick();
    // Renames the selected remote file or folder.
    void Button12Click();
    // Deletes the selected server entries or remote items.
    void Delete1Click();
    // The Delete question, then the chain: files first, then folders, deepest first.
    void ConfirmDelete();
    void StepFolderWalk();
    void FolderWalkDirectoryChanged();
    void FolderWalkListed();
    void DeleteServerEntries();
    void AddServerEntry(const ServerEntry& entry);
    // New Server: the server properties of a new entry.
    void Server1Click();
    // Server Properties of the selected entry.
    void Button17Click();
    // The remote selection changed.
    void FTPViewChange();
    void UpdateRemoteCommands();
    // The remote pane's view style.
    void LargeIcons1Click(int tag);
    void IssueDeleteStep(const RemoteDeleteChain::Step& step, bool logLine);
    // Connected, and neither the engine nor the window busy: a remote command may start.
    bool RemoteIdle() const;
    void SaveServers();
    // The name as the server has it, and as the pane shows it, of a listing row.
    std::string ServerNameAt(int row) const;

    // local_commands.cpp
    void lvLocDblClick();
    // The local pane: up one level.
    void SpeedButton4Click();
    // Views the selected local file.
    void Button6Click();
    // Runs the selected local file with its application.
    void Button7Click();
    // Renames the selected local file or folder.
    void Button8Click();
    // Deletes the selected local items.
    void Button9Click();
    // Makes a local folder.
    void Button2Click();
    // Removes the selected local folder.
    void Button3Click();
    // A click in the local folder tree.
    void dlbxClick();
    // The local context menu is about to open.
    void pupLocPopup();
    // The local selection or listing changed.
    void lvLocChange();
    void UpdateLocalCommands();
    // The local pane's view style.
    void MenuItem11Click(int tag);
    // Shows the selected local items in the desktop's file manager (desktop_commands.cpp).
    void ShowInFolderClick();
    void LogLocalRefusal(const QString& what, const LocalOutcome& outcome);

    // transfer_commands.cpp
    void SpeedButton1Click();
    // Downloads the selected remote items.
    void SpeedButton2Click();
    // A transfer set may be formed: logged in, in listing mode, neither the pane nor the engine busy.
    bool TransfersAllowed() const;
    // Whether a drag may land on the pane now (the pane itself takes only the other pane's items and, on
    // the remote pane, local files).
    bool FTPViewDragOver() const;
    bool lvLocDragOver() const;
    void FTPViewDragDrop(PaneView* source);
    void lvLocDragDrop(PaneView* source);
    void FTPViewDropFiles(const QList<QByteArray>& paths);
    // Stop Transfer.
    void Button4Click();
    void AbortTransfer();
    // The engine sent a command: a file's transfer begins with RETR or STOR (after REST when it resumes).
    void NoteSentCommand(const std::string& line);
    void StartProgressFile(bool sending);
    void Ftp1FileReceived(TLumoFtp* sender);
    void Ftp1FileStored(TLumoFtp* sender);
    // queue_commands.cpp
    bool QueueTransfersAllowed() const;
    void QueueUpload(const std::vector<std::string>& localPaths);
    void QueueUploadSelection();
    void QueueDownload(const std::vector<TransferItem>& selection);
    // At the login: the queue of an entry with Connections above 0, and the question about the rows the
    // queue file kept.
    void StartConnectionTransfers();
    void EndConnectionTransfers();
    void ConnectionTransfersIdle();

    // TransferWindow: what the transfer queue asks of the window.
    std::vector<TransferItem> RemoteItems() const override;
    FileFacts RemoteFileFacts(const std::string& name) const override;
    void AskOverwrite(const TransferConflict& conflict, OverwriteAnswered answered) override;
    void Log(const std::string& line) override;
    void LocalEntryChanged(const std::string& path) override;
    void ClearAppBusy() override;
    void ProgressFileDone() override;

    UserQuestions& questions_;
    PasswordStore& passwords_;
    const ServerListLocation serverListLocation_;
    WebPageOpener openWebPage_;
    RunLauncher runLauncher_;
    TrustedCertificates trustedCertificates_ = TrustedCertificates::ForThisUser();
    std::unique_ptr<TLumoFtp> ftp1_;
    std::unique_ptr<LogLineAssembler> received_;
    ServerList serverList_;
    RemoteDeleteChain deleteChain_;
    // A Delete that takes folders with it: what was selected, and what the folders hold, found first.
    struct PendingDelete {
        std::string directory; // where it was asked
        std::vector<std::string> files;
        std::vector<std::string> folders;
        QStringList shown;
        QString failure; // why the folders' contents could not be found
    } pendingDelete_;
    enum class FolderWalkStep { None, Entering, Listing, Returning };
    FolderWalkStep folderWalkStep_ = FolderWalkStep::None;
    bool walkMachineListings_ = false; // the session's listing choice, given back after each LIST of the walk
    RemoteFolderWalk folderWalk_;
    TransferFtpEngine transferEngine_{*ftp1_};
    TransferQueue transfers_{transferEngine_, *this};
    // The entry of the session, none for a login by hand.
    std::optional<ServerEntry> sessionEntry_;
    TransferList transferList_;
    std::unique_ptr<ConnectionTransfers> connectionTransfers_;
    std::filesystem::path queueFile_ = QueueFilePath();
    // Where the sets since the queue was last idle went: the panes showing them are read again.
    std::set<std::string> localTargets_;
    std::set<std::string> remoteTargets_;
    DesktopNotifier desktop_{[] { return QApplication::activeWindow() != nullptr; }, std::chrono::seconds(5)};
    QueueSetReport queueReport_{transferList_, desktop_};
    // What the browsing connection's set has moved so far.
    TransferSetOutcome browsingSet_;

    AppBusy appBusy_;
    bool quitPending_ = false;
    bool paneBusy_ = false;
    bool serverListMode_ = true;
    bool shown_ = false;
    std::int64_t transferSize_ = 0;
    SessionState sessionState_ = SessionState::NotConnected;
    // Counts connects; a saved password, a question's answer or a certificate answer that arrives for an
    // older one is dropped.
    std::uint64_t connectAttempt_ = 0;
    // A password the user typed for an entry that saves it: saved once the server has taken it.
    struct PasswordToSave {
        ServerEntry entry;
        std::string password;
        std::uint64_t attempt = 0;
    };
    std::optional<PasswordToSave> passwordToSave_;
    // The user ends the session: what the engine reports of it goes to the log only.
    bool endingSession_ = false;
    // Stop was pressed while a listing came: it shows only part of the directory.
    bool listingStopped_ = false;
    // Counts the engine's ends of operations, so that a second Stop while the same one waits ends it.
    std::uint64_t operationsEnded_ = 0;
    std::optional<std::uint64_t> stopPressedDuring_;
    ListingProgressLog listingProgress_;
    // A REST just sent: the bytes of the next file that are there already.
    std::int64_t resumeOffset_ = 0;
    QPointer<TProgress> progress_;

    Commands commands_;
    RemotePane* remote_ = nullptr;
    LocalPane* local_ = nullptr;
    LogView* log_ = nullptr;
    SessionStatus* status_ = nullptr;
    QSplitter* splitter3_ = nullptr;
    QSplitter* logSplitter_ = nullptr;
    QSplitter* queueSplitter_ = nullptr;
    TransferQueuePane* queuePane_ = nullptr;
    QString stateFile_;
    // The directory the remote list showed last, and the name an entry there was just renamed to.
    std::string listedDirectory_;
    std::string renamedTo_;
    // The control connection of this login was made: a time-out now is a reply's, not the connect's.
    bool serverReached_ = false;
    // The remote list's style while it lists a directory (the server list has its own).
    PaneView::ViewStyle listingStyle_ = PaneView::ViewStyle::Details;
    QPushButton* connectBtn_ = nullptr;
    QPushButton* button11_ = nullptr;
    QPushButton* button4_ = nullptr;
    QToolButton* explorerButton1_ = nullptr;
    QToolButton* speedButton1_ = nullptr;
    QToolButton* speedButton2_ = nullptr;
    QMenu* pupLoc_ = nullptr;
    QMenu* pupFtp_ = nullptr;
    QMenu* localMenu_ = nullptr;
};

} // namespace lumo
