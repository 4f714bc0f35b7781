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

namespace lumo {
class PaneView;
}

namespace lumo::test {

// Lines as standard strings, for gmock's string matchers.
std::vector<std::string> StdLinesOf(const QStringList& lines);

class WindowTest : public testing::Test {
protected:
    static constexpr int kWaitMs = 20000;

    void SetUp() override;
    void TearDown() override;

    // pyftpdlib, started once for the test binary; users anonymous and alice/secret.
    static PyFtpdServer& Server();
    // A new entry's defaults, but in clear and active.
    static ServerEntry PlainEntry();
    ServerEntry AnonymousEntry(const std::string& name = "Local pyftpdlib") const;
    ServerEntry AliceEntry(const std::string& name, bool savePassword) const;
    // Writes the server list file the window reads at its first showing.
    void WriteServerList(const std::vector<ServerEntry>& entries);
    // Creates and shows the window (its first showing loads the list), asking its questions through the
    // script, or through `questions`.
    void OpenWindow();
    void OpenWindowWith(UserQuestions& questions);

    PaneView* RemoteList() const;
    PaneView* LocalList() const;
    // The captions (or another column) of a pane's items in list order.
    static QStringList Column(const PaneView* list, int column = 0);
    QStringList RemoteCaptions() const { return Column(RemoteList()); }
    QStringList LocalCaptions() const { return Column(LocalList()); }
    // Selects the items with these captions (the last one becomes the current item); fails the test for a
    // caption the list does not show.
    void Select(PaneView* list, const QStringList& captions);
    // Double click on the item with this caption, with the mouse.
    void DoubleClick(PaneView* list, const QString& caption);
    void DoubleClickRemote(const QString& caption) { DoubleClick(RemoteList(), caption); }
    // Logs in from an anonymous entry for the fixture's server and waits for the first listing.
    void LogInAnonymously();
    // Waits until the remote pane shows a listing again after a command (its questions answered, the panes
    // idle, not busy).
    bool WaitIdle();
    bool WaitLoggedIn();
    bool WaitForLog(const QString& line);
    // Runs the event loop until every question asked so far has had its answer, and that answer's work
    // posted meanwhile has run.
    bool WaitAnswered();
    QStringList LogLines() const;
    template <typename T> T* Control(const char* name) const { return window_->findChild<T*>(name); }
    // The action with this text in the menu bar's menu of that title (without its Alt key's "&").
    QAction* MenuEntry(const QString& menu, const QString& text) const;

    TempDir listDir_;
    ScriptedQuestions questions_;
    std::unique_ptr<PasswordStore> passwords_;
    std::unique_ptr<TForm1> window_;
};

} // namespace lumo::test
