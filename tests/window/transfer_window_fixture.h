// The real window offscreen, logged in to pyftpdlib or vsftpd in a directory of the test's own, with the
// local pane on a scratch directory: transfer sets formed by the arrows, the menu entries and drops.
#pragma once

#include "tests/ftp/real_server_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/window/window_fixture.h"

#include <QStringList>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

class QMimeData;
class QPushButton;

namespace lumo::test {

class TransferWindowBase : public WindowTest {
protected:
    // For SetUp: the server of this kind (started once per test binary) and the test's directories.
    void UseServer(ServerKind kind);
    void TearDown() override;

    RealFtpServer& Ftpd() const { return *server_; }
    // The test's directory as the server names it.
    std::string RemoteDir() const;
    // A name in the test's directory, on this machine's disk.
    std::filesystem::path Remote(std::string_view name) const { return remoteDisk_ / name; }
    std::filesystem::path Local(std::string_view name) const { return localDisk_ / name; }
    std::string LocalText(std::string_view name) const { return Local(name).string(); }
    void PutRemote(std::string_view name, std::string_view bytes);
    void PutLocal(std::string_view name, std::string_view bytes);
    void MakeRemoteDir(std::string_view name);
    void MakeLocalDir(std::string_view name);

    // Opens the window on a server list of one entry, "Test server", whose initial directory is the
    // test's and whose local directory the scratch one, transferring over `connections` connections of
    // their own (0: over the browsing connection); LogIn logs in from it.
    void OpenOnTheTestServer(int connections = 0);
    void LogIn(int connections = 0);
    // The local pane reads its directory again (after the test wrote files there).
    void RefreshLocal();
    // Selects the items with these captions and presses an arrow.
    void Upload(const QStringList& names);
    void Download(const QStringList& names);
    // Runs the event loop until the set has ended: the queue idle, the engine idle, the pane not busy.
    bool WaitSetEnd();
    // The lines of the log that start a file, in order.
    QStringList StartLines() const;
    // Delivers a drag to a pane's list as the application does (enter, then the drop on the widget that
    // took the enter); true when both were taken. Returns once the window has handled the drop.
    bool DragOnto(PaneView* to, const QMimeData* data);
    // Drags the selection of one pane onto another.
    bool DragSelection(PaneView* from, PaneView* to);

private:
    RealFtpServer* server_ = nullptr;
    std::filesystem::path remoteDisk_;
    std::filesystem::path localDisk_;
    std::filesystem::path workingDirectory_;
    TempDir local_;
};

// Presses Stop the first time the engine reports what `when` looks for, as a user would while a transfer
// runs; the window's own handler sees every report first. The window's handler is back when it ends.
class StopPress {
public:
    using Condition = std::function<bool(TLumoFtp& ftp, FtpInfo info, const std::string& text)>;

    StopPress(TLumoFtp& ftp, QPushButton* stop, Condition when);
    ~StopPress();
    StopPress(const StopPress&) = delete;
    StopPress& operator=(const StopPress&) = delete;

    bool Pressed() const { return pressed_; }

private:
    void OnInfo(TLumoFtp* sender, FtpInfo info, const std::string& text);

    TLumoFtp& ftp_;
    TLumoFtp::TFtpInfoEvent window_;
    QPushButton* stop_;
    Condition when_;
    bool pressed_ = false;
};

class TransferWindowTest : public TransferWindowBase, public testing::WithParamInterface<ServerKind> {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(UseServer(GetParam()));
    }
};

} // namespace lumo::test
