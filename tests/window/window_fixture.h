// The real main window, offscreen, with a scratch server list, the test keyring's password store and
// scripted answers to its questions; pyftpdlib from the fixtures serves a scratch tree.
#pragma once

#include "stores/password_store.h"
#include "stores/server_entry.h"
#include "tests/support/pyftpd_server.h"
#include "tests/support/temp_dir.h"
#include "tests/window/scripted_questions.h"
#include "window/main_window.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

class QTreeWidget;

namespace lumo::test {

class WindowTest : public testing::Test {
protected:
    static constexpr int kWaitMs = 20000;

    void SetUp() override;
    void TearDown() override;

    // pyftpdlib, started once for the test binary; users anonymous and alice/secret.
    static PyFtpdServer& Server();
    ServerEntry AnonymousEntry(const std::string& name = "Local pyftpdlib") const;
    ServerEntry AliceEntry(const std::string& name, bool savePassword) const;
    // Writes the server list file the window reads at its first showing.
    void WriteServerList(const std::vector<ServerEntry>& entries);
    // Creates and shows the window (its first showing loads the list).
    void OpenWindow();

    QTreeWidget* RemoteList() const;
    QStringList RemoteCaptions() const;
    // Double click on the remote item with this caption.
    void DoubleClickRemote(const QString& caption);
    bool WaitLoggedIn();
    bool WaitForLog(const QString& line);
    QStringList LogLines() const;
    template <typename T> T* Control(const char* name) const { return window_->findChild<T*>(name); }
    // The action with this text in the menu bar's menu of that title.
    QAction* MenuEntry(const QString& menu, const QString& text) const;

    TempDir listDir_;
    ScriptedQuestions questions_;
    std::unique_ptr<PasswordStore> passwords_;
    std::unique_ptr<TForm1> window_;
};

} // namespace lumo::test
