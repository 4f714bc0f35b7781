/*
 * Plays the desktop's side of D-Bus for a test. The first FakeDesktop starts a bus daemon that the
 * whole process then shares, while each FakeDesktop opens a named connection and closes it again.
 * Calls and signals from the code under test arrive on that connection as slot calls, and the
 * slots append them to public vectors for the test to read once the event loop has delivered them.
 * InvokeAction goes the other way and sends a signal to whoever listens.
 */
#include "fake_desktop.h"

#include "tests/support/child_process.h"

#include <QDBusMessage>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace lumo::test {

uint FakeNotifications::Notify(const QString& appName, uint, const QString&, const QString& summary,
                               const QString& body, const QStringList& actions, const QVariantMap& hints,
                               int) {
    calls.push_back({appName, summary, body, actions, hints});
    // The first call gets 41, the second 42, so an id less 41 is the call's index in calls.
    return static_cast<uint>(calls.size()) + 40;
}

void FakeFileManager::ShowItems(const QStringList& uris, const QString&) {
    shown.push_back(uris);
}

void LauncherListener::Update(const QString& appUri, const QVariantMap& properties) {
    // A property left out of the update reads as 0 or false.
    updates.push_back({appUri, properties.value(QStringLiteral("progress")).toDouble(),
                       properties.value(QStringLiteral("progress-visible")).toBool()});
}

namespace {

// A session bus of this test process's own: the test binaries run side by side, and each plays the same
// well-known services. Started before anything in the process reaches the session bus.
const char* PrivateSessionBus() {
    // Declared before the address, so the daemon is there when the initializer below spawns it.
    // That initializer runs once, and a failed start leaves the address empty for the whole
    // process.
    static ChildProcess daemon;
    static const std::string address = [] {
        std::string error;
        if (!daemon.Spawn({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"}, "/dev/null",
                          &error))
            return std::string();
        std::string line;
        char c = 0;
        // Blocks until the daemon has printed its address line or closed its output.
        while (::read(daemon.StdoutFd(), &c, 1) == 1 && c != '\n')
            line += c;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", line.c_str(), 1);
        return line;
    }();
    return address.c_str();
}

} // namespace

FakeDesktop::FakeDesktop(bool services)
    : address_(PrivateSessionBus()),
      bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-desktop"))) {
    // The empty service and path match the signal from any sender and any object.
    bus_.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                 QStringLiteral("Update"), &launcher, SLOT(Update(QString, QVariantMap)));
    if (services)
        RegisterServices();
}

FakeDesktop::~FakeDesktop() {
    // Qt keeps a named connection until it is disconnected by name; the next FakeDesktop would
    // otherwise be handed this one again.
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-desktop"));
}

void FakeDesktop::RegisterServices() {
    // Each object is there before its service name, so a client that sees the name can already
    // call it.
    bus_.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &notifications,
                        QDBusConnection::ExportAllSlots);
    bus_.registerService(QStringLiteral("org.freedesktop.Notifications"));
    bus_.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager,
                        QDBusConnection::ExportAllSlots);
    bus_.registerService(QStringLiteral("org.freedesktop.FileManager1"));
}

void FakeDesktop::InvokeAction(uint id, const QString& key) {
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                     QStringLiteral("org.freedesktop.Notifications"),
                                                     QStringLiteral("ActionInvoked"));
    signal << id << key;
    bus_.send(signal);
}

} // namespace lumo::test
