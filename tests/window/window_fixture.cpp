#include "tests/window/window_fixture.h"

#include "stores/server_list_file.h"
#include "tests/support/event_loop_wait.h"
#include "window/log_view.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTreeWidget>
#include <cstdio>

namespace lumo::test {

PyFtpdServer& WindowTest::Server() {
    static PyFtpdServer* server = [] {
        auto* started = new PyFtpdServer;
        std::string error;
        if (!started->Start(&error))
            ADD_FAILURE() << "pyftpdlib did not start: " << error;
        return started;
    }();
    return *server;
}

void WindowTest::SetUp() {
    // Tests close windows; the program's rule of ending with the last one must not end the test run.
    QApplication::setQuitOnLastWindowClosed(false);
    std::string error;
    ASSERT_TRUE(listDir_.Create("window-test", &error)) << error;
    ASSERT_NE(Server().Port(), 0);
    passwords_ = std::make_unique<PasswordStore>("lumoftp-window-test");
}

void WindowTest::TearDown() {
    if (HasFailure() && window_) {
        for (const QString& line : LogLines())
            std::fprintf(stderr, "log: %s\n", line.toStdString().c_str());
    }
    window_.reset();
    passwords_.reset();
}

ServerEntry WindowTest::AnonymousEntry(const std::string& name) const {
    ServerEntry entry = NewServerEntry();
    entry.Name = name;
    entry.Server = "127.0.0.1";
    entry.Port = Server().Port();
    entry.Anonymous = true;
    entry.SavePassword = false;
    entry.EMail = "visitor@example.com";
    return entry;
}

ServerEntry WindowTest::AliceEntry(const std::string& name, bool savePassword) const {
    ServerEntry entry = NewServerEntry();
    entry.Name = name;
    entry.Server = "127.0.0.1";
    entry.Port = Server().Port();
    entry.User = "alice";
    entry.SavePassword = savePassword;
    return entry;
}

void WindowTest::WriteServerList(const std::vector<ServerEntry>& entries) {
    const ServerListLocation location(listDir_.Path(), listDir_.Path(), true);
    ASSERT_TRUE(SaveServerList(entries, location).ok);
}

void WindowTest::OpenWindow() {
    window_ = std::make_unique<TForm1>(questions_, *passwords_,
                                       ServerListLocation(listDir_.Path(), listDir_.Path(), true));
    window_->show();
}

QTreeWidget* WindowTest::RemoteList() const {
    return Control<QTreeWidget>("FTPView");
}

QStringList WindowTest::RemoteCaptions() const {
    QStringList captions;
    for (int i = 0; i < RemoteList()->topLevelItemCount(); ++i)
        captions.append(RemoteList()->topLevelItem(i)->text(0));
    return captions;
}

void WindowTest::DoubleClickRemote(const QString& caption) {
    const QList<QTreeWidgetItem*> found = RemoteList()->findItems(caption, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << caption.toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    RemoteList()->scrollToItem(found.front());
    RemoteList()->setCurrentItem(found.front());
    const QRect place = RemoteList()->visualItemRect(found.front());
    QTest::mousePress(RemoteList()->viewport(), Qt::LeftButton, {}, place.center());
    QTest::mouseDClick(RemoteList()->viewport(), Qt::LeftButton, {}, place.center());
}

bool WindowTest::WaitLoggedIn() {
    // The first listing is shown: the path bar holds the server list item and the server.
    return PumpUntil(
        [&] {
            return !window_->ServerListMode() && !window_->PaneBusy() && !window_->AppBusySet() &&
                   Control<QComboBox>("FTPPath")->count() >= 2;
        },
        kWaitMs);
}

bool WindowTest::WaitForLog(const QString& line) {
    return PumpUntil([&] { return window_->Log().Lines().contains(line); }, kWaitMs);
}

QStringList WindowTest::LogLines() const {
    return window_->Log().Lines();
}

QAction* WindowTest::MenuEntry(const QString& menu, const QString& text) const {
    for (QAction* top : window_->menuBar()->actions()) {
        if (top->text() != menu || !top->menu())
            continue;
        for (QAction* entry : top->menu()->actions()) {
            if (entry->text() == text)
                return entry;
        }
    }
    ADD_FAILURE() << "no entry " << text.toStdString() << " in " << menu.toStdString();
    return nullptr;
}

} // namespace lumo::test
