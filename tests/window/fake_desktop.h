// The desktop's services as a test plays them on the session bus, over a connection of their own: the
// notification server and the file manager record the calls they get, and a listener records the launcher
// entry's updates. The session bus is a private one the first FakeDesktop of the process starts.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <string>
#include <vector>

namespace lumo::test {

struct NotifyCall {
    QString appName;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
};

struct LauncherUpdate {
    QString appUri;
    double progress = 0;
    bool visible = false;
};

class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    std::vector<NotifyCall> calls;

public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout);
};

class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    std::vector<QStringList> shown;

public slots:
    void ShowItems(const QStringList& uris, const QString& startupId);
};

class LauncherListener : public QObject {
    Q_OBJECT
public:
    std::vector<LauncherUpdate> updates;

public slots:
    void Update(const QString& appUri, const QVariantMap& properties);
};

class FakeDesktop {
public:
    // Services registers both services; without it only the listener is there.
    explicit FakeDesktop(bool services = true);
    ~FakeDesktop();
    FakeDesktop(const FakeDesktop&) = delete;
    FakeDesktop& operator=(const FakeDesktop&) = delete;

    void RegisterServices();
    // The notification server says its action `key` of notification `id` was chosen.
    void InvokeAction(uint id, const QString& key);

    FakeNotifications notifications;
    FakeFileManager fileManager;
    LauncherListener launcher;

private:
    std::string address_; // the private bus, there before the connection
    QDBusConnection bus_;
};

} // namespace lumo::test
