/*
 * Sets up transfers between a directory under an FTP server's root and a local scratch directory,
 * both on this machine's disk, so a test handles either side as plain files while the window
 * reaches one of them over FTP. UseServer has to come first, because the paths and the server
 * pointer it sets feed the other helpers. Files are then put in place, LogIn opens the window on
 * an entry naming both directories, and an arrow or a drag starts a set that WaitSetEnd waits out.
 * StopPress wraps the window's engine handler to press Stop midway.
 */
#include "tests/window/transfer_window_fixture.h"

#include "stores/server_entry.h"
#include "tests/support/event_loop_wait.h"
#include "tests/support/server_entries.h"
#include "tests/support/test_files.h"
#include "window/local_pane.h"
#include "window/log_view.h"
#include "window/pane_view.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QDropEvent>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QPushButton>
#include <QToolButton>
#include <cctype>
#include <memory>

namespace lumo::test {

namespace fs = std::filesystem;

namespace {

// Parameterized tests carry slashes in both names, which would make nested paths. Suite
// "Kinds/TransferWindowTest" with test "Uploads/0" gives
// "window.Kinds_TransferWindowTest.Uploads_0"; the separating dots are kept.
std::string TestDirName() {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("window.") + info->test_suite_name() + "." + info->name();
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.')
            c = '_';
    }
    return name;
}

} // namespace

void TransferWindowBase::UseServer(ServerKind kind) {
    workingDirectory_ = fs::current_path();
    std::string error;
    server_ = SharedServer(kind, &error);
    ASSERT_NE(server_, nullptr) << error;
    remoteDisk_ = fs::path(server_->RootDir()) / TestDirName();
    // A directory left by an earlier run would make create_directory return false and fail the
    // assertion below it.
    fs::remove_all(remoteDisk_);
    ASSERT_TRUE(fs::create_directory(remoteDisk_)) << remoteDisk_;
    ASSERT_TRUE(local_.Create("window-transfer", &error)) << error;
    localDisk_ = local_.Path();
}

void TransferWindowBase::TearDown() {
    // The window goes first, while the directories it was opened on still exist.
    WindowTest::TearDown();
    // The local pane moves the working directory; the scratch directory goes with the fixture.
    std::error_code ignored;
    fs::current_path(workingDirectory_, ignored);
    fs::remove_all(remoteDisk_, ignored);
}

// The server may place a login below its root, so the path starts from the login directory. A
// login of "/" is dropped to avoid a double slash: "/" gives "/name", "/home/u" gives
// "/home/u/name".
std::string TransferWindowBase::RemoteDir() const {
    const std::string login = server_->LoginDirectory();
    return (login == "/" ? std::string() : login) + "/" + remoteDisk_.filename().string();
}

void TransferWindowBase::PutRemote(std::string_view name, std::string_view bytes) {
    ASSERT_TRUE(WriteWholeFile(Remote(name), bytes)) << name;
}

void TransferWindowBase::PutLocal(std::string_view name, std::string_view bytes) {
    ASSERT_TRUE(WriteWholeFile(Local(name), bytes)) << name;
}

void TransferWindowBase::MakeRemoteDir(std::string_view name) {
    fs::create_directories(Remote(name));
}

void TransferWindowBase::MakeLocalDir(std::string_view name) {
    fs::create_directories(Local(name));
}

void TransferWindowBase::OpenOnTheTestServer(int connections) {
    // The qualifier is needed: the inherited member AnonymousEntry would otherwise hide the free
    // function.
    ServerEntry entry = test::AnonymousEntry("Test server", server_->Port(), server_->AnonymousPassword());
    // LIST only, nothing kept or verified, as these sets always ran; the exact listings have tests of their
    // own.
    entry.MachineListings = false;
    entry.KeepTimes = false;
    entry.Verify = false;
    entry.Connections = connections;
    entry.InitialDir = RemoteDir();
    entry.LocalDir = localDisk_.string();
    WriteServerList({entry});
    OpenWindow();
}

void TransferWindowBase::LogIn(int connections) {
    OpenOnTheTestServer(connections);
    DoubleClickRemote("Test server");
    ASSERT_TRUE(WaitLoggedIn());
}

void TransferWindowBase::RefreshLocal() {
    Control<LocalPane>("LocalPane")->FillLocalList();
}

void TransferWindowBase::Upload(const QStringList& names) {
    RefreshLocal();
    Select(LocalList(), names);
    Control<QToolButton>("SpeedButton1")->click();
}

void TransferWindowBase::Download(const QStringList& names) {
    Select(RemoteList(), names);
    Control<QToolButton>("SpeedButton2")->click();
}

bool TransferWindowBase::WaitSetEnd() {
    // All three must be idle in the same check, as the queue, the engine and the pane each report
    // their own work.
    return PumpUntil(
        [&] { return !window_->Transfers().Running() && !window_->Ftp1().Busy() && !window_->PaneBusy(); },
        kWaitMs);
}

QStringList TransferWindowBase::StartLines() const {
    QStringList lines;
    for (const QString& line : LogLines()) {
        if (line.contains("Starting transfer of "))
            lines.append(line);
    }
    return lines;
}

bool TransferWindowBase::DragOnto(PaneView* to, const QMimeData* data) {
    QWidget* target = to->ActiveView()->viewport();
    const QPoint at = target->rect().center();
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(at, actions, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(at), actions, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    // Acceptance alone is not enough: both copy and move were offered, and the target must have
    // settled on copy.
    const bool taken = drop.isAccepted() && drop.dropAction() == Qt::CopyAction;
    // The window forms the set once the drop has returned.
    return HandlePostedEvents() && taken;
}

bool TransferWindowBase::DragSelection(PaneView* from, PaneView* to) {
    // mimeData hands its result to the caller, so it is owned here and lives until the drop has
    // been handled.
    const std::unique_ptr<QMimeData> data(from->Model()->mimeData(from->SelectionModel()->selectedRows()));
    return data != nullptr && DragOnto(to, data.get());
}

// The window's handler is saved in the initializer list, before the body replaces it.
StopPress::StopPress(TLumoFtp& ftp, QPushButton* stop, Condition when)
    : ftp_(ftp), window_(ftp.OnFtpInfo), stop_(stop), when_(std::move(when)) {
    ftp_.OnFtpInfo = TLumoFtp::TFtpInfoEvent::Member<&StopPress::OnInfo>(this);
}

StopPress::~StopPress() {
    ftp_.OnFtpInfo = window_;
}

void StopPress::OnInfo(TLumoFtp* sender, FtpInfo info, const std::string& text) {
    window_(sender, info, text);
    if (!pressed_ && when_(ftp_, info, text)) {
        // Set before the click, so that a report arriving during the click cannot press Stop
        // again.
        pressed_ = true;
        stop_->click();
    }
}

} // namespace lumo::test
