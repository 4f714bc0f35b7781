/*
 * Builds the main window for a test and drives it as a user would, through its lists, mouse and
 * menus. The usual order is WriteServerList, then OpenWindow, then a double click on an entry,
 * then one of the waits; SetUp must have run before, since it makes the scratch directory and the
 * password store the window is built with. The waits pump the event loop until a condition on the
 * window or the scripted questions holds, and return false after kWaitMs, so their result has to
 * be checked.
 */
#include "tests/window/window_fixture.h"

#include "stores/server_list_file.h"
#include "tests/support/event_loop_wait.h"
#include "tests/support/server_entries.h"
#include "window/log_view.h"
#include "window/pane_view.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <cstdio>

namespace lumo::test {

std::vector<std::string> StdLinesOf(const QStringList& lines) {
    std::vector<std::string> result;
    for (const QString& line : lines)
        result.push_back(line.toStdString());
    return result;
}

PyFtpdServer& WindowTest::Server() {
    // One server for the test binary, stopped and its folder removed when the binary exits.
    static PyFtpdServer server;
    // The static initializer runs Start once, however many tests call this. A failure to start is
    // therefore recorded only in the test that asked first.
    static const bool started = [] {
        std::string error;
        const bool ok = server.Start(&error);
        if (!ok)
            ADD_FAILURE() << "pyftpdlib did not start: " << error;
        return ok;
    }();
    static_cast<void>(started);
    return server;
}

void WindowTest::SetUp() {
    // Tests close windows; the program's rule of ending with the last one must not end the test run.
    QApplication::setQuitOnLastWindowClosed(false);
    std::string error;
    ASSERT_TRUE(listDir_.Create("window-test", &error)) << error;
    ASSERT_NE(Server().Port(), 0);
    passwords_ = std::make_unique<PasswordStore>("lumoftp-window-test");
}

// The log is printed before the window that holds it is destroyed, and only for a failed test that
// got as far as opening one. The window then goes before the password store it was built with.
void WindowTest::TearDown() {
    if (HasFailure() && window_) {
        for (const QString& line : LogLines())
            std::fprintf(stderr, "log: %s\n", line.toStdString().c_str());
    }
    window_.reset();
    passwords_.reset();
}

// Plain and active, LIST only, times kept and checksums verified by nothing, as the window always
// connected: the fake server's scripts answer PORT and LIST, and a question about TLS, MLSD or the steps
// after a transfer belongs to the tests that ask for it.
ServerEntry WindowTest::PlainEntry() {
    ServerEntry entry = NewServerEntry();
    entry.Security = ServerSecurity::None;
    entry.Passive = false;
    entry.MachineListings = false;
    entry.KeepTimes = false;
    entry.Verify = false;
    entry.Connections = 0; // transfers over the browsing connection, as the window's tests expect
    return entry;
}

ServerEntry WindowTest::AnonymousEntry(const std::string& name) const {
    // Name, port and login come from the shared helper; the fields that decide how the connection
    // runs are then overwritten from PlainEntry, so both kinds of entry connect alike.
    ServerEntry entry = test::AnonymousEntry(name, Server().Port(), "visitor@example.com");
    const ServerEntry plain = PlainEntry();
    entry.Security = plain.Security;
    entry.Passive = plain.Passive;
    entry.MachineListings = plain.MachineListings;
    entry.KeepTimes = plain.KeepTimes;
    entry.Verify = plain.Verify;
    entry.Connections = plain.Connections;
    return entry;
}

ServerEntry WindowTest::AliceEntry(const std::string& name, bool savePassword) const {
    ServerEntry entry = PlainEntry();
    entry.Name = name;
    entry.Server = "127.0.0.1";
    entry.Port = Server().Port();
    entry.User = "alice";
    entry.SavePassword = savePassword;
    return entry;
}

void WindowTest::WriteServerList(const std::vector<ServerEntry>& entries) {
    // Must match the location OpenWindowWith passes, or the window would not find this list.
    const ServerListLocation location(listDir_.Path(), listDir_.Path(), true);
    ASSERT_TRUE(SaveServerList(entries, location).ok);
}

void WindowTest::OpenWindow() {
    OpenWindowWith(questions_);
}

void WindowTest::OpenWindowWith(UserQuestions& questions) {
    window_ = std::make_unique<TForm1>(questions, *passwords_,
                                       ServerListLocation(listDir_.Path(), listDir_.Path(), true));
    // Keeps the queue file in the test's own directory, set before the window is shown.
    window_->SetQueueFile(listDir_.Path() + "/queue");
    window_->show();
}

PaneView* WindowTest::RemoteList() const {
    return Control<PaneView>("FTPView");
}

PaneView* WindowTest::LocalList() const {
    return Control<PaneView>("lvLoc");
}

QStringList WindowTest::Column(const PaneView* list, int column) {
    QStringList texts;
    const QAbstractItemModel* model = list->Model();
    for (int row = 0; row < model->rowCount(); ++row)
        texts.append(model->index(row, column).data().toString());
    return texts;
}

// Adds row after row to a selection cleared first. With duplicate captions the first row is taken,
// and a missing caption ends the loop with the earlier ones still selected.
void WindowTest::Select(PaneView* list, const QStringList& captions) {
    QItemSelectionModel* selection = list->SelectionModel();
    selection->clear();
    const QStringList shown = Column(list);
    for (const QString& caption : captions) {
        const qsizetype row = shown.indexOf(caption);
        ASSERT_GE(row, 0) << caption.toStdString() << " is not shown";
        selection->setCurrentIndex(list->Model()->index(static_cast<int>(row), 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

void WindowTest::DoubleClick(PaneView* list, const QString& caption) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    const qsizetype row = Column(list).indexOf(caption);
    ASSERT_GE(row, 0) << caption.toStdString() << " is not shown";
    // A caption shown twice would leave it unclear which item is meant, so it fails here instead
    // of clicking the first.
    ASSERT_EQ(Column(list).count(caption), 1) << caption.toStdString();
    QAbstractItemView* view = list->ActiveView();
    const QModelIndex index = list->Model()->index(static_cast<int>(row), 0);
    // Scrolling comes before visualRect, whose coordinates depend on the scroll position; an item
    // out of view could not be hit.
    view->scrollTo(index);
    const QRect place = view->visualRect(index);
    // A real double click starts with a single click, which also selects the item.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, place.center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, place.center());
}

void WindowTest::LogInAnonymously() {
    WriteServerList({AnonymousEntry()});
    OpenWindow();
    DoubleClickRemote("Local pyftpdlib");
    ASSERT_TRUE(WaitLoggedIn());
}

// Cannot succeed while the server list is shown, so it suits commands that end in a listing, not a
// disconnect.
bool WindowTest::WaitIdle() {
    return PumpUntil(
        [&] {
            return questions_.AllAnswered() && !window_->PaneBusy() && !window_->AppBusySet() &&
                   !window_->Ftp1().Busy() && !window_->ServerListMode();
        },
        kWaitMs);
}

// Unlike WaitIdle, this looks neither at the engine's busy state nor at open questions.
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
    return PumpUntil([&] { return window_->LogPane().Lines().contains(line); }, kWaitMs);
}

bool WindowTest::WaitAnswered() {
    const bool answered = PumpUntil([&] { return questions_.AllAnswered(); }, kWaitMs);
    // Runs even after a timeout, so work posted by the answers that did come is not left pending.
    HandlePostedEvents();
    return answered;
}

QStringList WindowTest::LogLines() const {
    return window_->LogPane().Lines();
}

// Only the menu title is compared without its "&"; the entry must be given exactly as it reads.
// "Local Computer" finds "&Local Computer", but its view entry has to be asked for as "&View".
// Without a match the test is failed and null returned.
QAction* WindowTest::MenuEntry(const QString& menu, const QString& text) const {
    for (QAction* top : window_->menuBar()->actions()) {
        // The title is copied first because remove changes the string in place.
        if (QString(top->text()).remove(u'&') != menu || !top->menu())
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
