/*
 * Shows a set of transfers on the desktop over the session bus: progress on the launcher entry
 * while it runs, and a notification at its end if it took long enough and the program is not
 * active. SetBegan and SetEnded bracket a run, with a timer calling SendProgress in between. The
 * id in the reply to Notify is kept with its folder in openFolders_, so that a later click can
 * open it, until the notification closes.
 */
#include "window/desktop_notifier.h"

#include "window/program_title.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>
#include <algorithm>

namespace lumo {

namespace {

constexpr char kNotifications[] = "org.freedesktop.Notifications";
constexpr char kNotificationsPath[] = "/org/freedesktop/Notifications";
constexpr char kFileManager[] = "org.freedesktop.FileManager1";
constexpr char kFileManagerPath[] = "/org/freedesktop/FileManager1";
constexpr char kLauncherEntry[] = "com.canonical.Unity.LauncherEntry";

QString AppUri() {
    return QStringLiteral("application://" LUMO_APP_ID ".desktop");
}

QString FilesText(int count) {
    return count == 1 ? DesktopNotifier::tr("1 file") : DesktopNotifier::tr("%1 files").arg(count);
}

QString BodyOf(const TransferSetOutcome& outcome) {
    QString moved = DesktopNotifier::tr("%1 moved").arg(FilesText(outcome.moved));
    if (outcome.failed == 0)
        return moved;
    // Gives "3 files moved, 1 file failed". Both arguments go in with one call, so a percent sign
    // in the first is not taken for a placeholder.
    return DesktopNotifier::tr("%1, %2 failed").arg(moved, FilesText(outcome.failed));
}

} // namespace

DesktopNotifier::DesktopNotifier(ProgramActive programActive, std::chrono::milliseconds noticeAfter)
    : programActive_(std::move(programActive)), noticeAfter_(noticeAfter) {
    progressTimer_.setInterval(kProgressInterval);
    connect(&progressTimer_, &QTimer::timeout, this, &DesktopNotifier::SendProgress);
    QDBusConnection bus = QDBusConnection::sessionBus();
    // These connections go by the slots' names and argument types as text, so a renamed slot still
    // compiles but no longer gets the signal.
    bus.connect(kNotifications, kNotificationsPath, kNotifications, QStringLiteral("ActionInvoked"), this,
                SLOT(NotificationAction(uint, QString)));
    bus.connect(kNotifications, kNotificationsPath, kNotifications, QStringLiteral("NotificationClosed"),
                this, SLOT(NotificationClosed(uint, uint)));
}

void DesktopNotifier::SetBegan(ProgressSource progress) {
    // A second call during a run changes nothing: the first source and the first start time stay.
    if (running_)
        return;
    running_ = true;
    progress_ = std::move(progress);
    sentProgress_.reset();
    runTime_.start();
    // Sent at once, so the launcher does not wait for the first tick.
    SendProgress();
    progressTimer_.start();
}

void DesktopNotifier::SetEnded(const TransferSetOutcome& outcome) {
    if (!running_)
        return;
    running_ = false;
    // The timer stops before the source is emptied, because SendProgress calls progress_ without
    // testing it.
    progressTimer_.stop();
    progress_ = nullptr;
    // The launcher is told to hide its progress only if some was sent in this run.
    if (sentProgress_)
        SendLauncherUpdate(0, false);
    sentProgress_.reset();
    // With noticeAfter_ at 5000 ms, a set that took 4000 ms ends without a notification.
    if (runTime_.elapsed() >= noticeAfter_.count() && !programActive_())
        Notify(outcome);
}

void DesktopNotifier::SendProgress() {
    const std::optional<double> read = progress_();
    // No reading leaves the last progress shown as it is.
    if (!read)
        return;
    const double progress = std::clamp(*read, 0.0, 1.0);
    // An empty sentProgress_ equals no number, so the first reading goes out even at 0.0; after
    // that only changes do.
    if (progress == sentProgress_)
        return;
    sentProgress_ = progress;
    SendLauncherUpdate(progress, true);
}

void DesktopNotifier::SendLauncherUpdate(double progress, bool visible) {
    QDBusMessage update = QDBusMessage::createSignal(QString::fromLatin1(kLauncherPath), kLauncherEntry,
                                                     QStringLiteral("Update"));
    update << AppUri()
           << QVariantMap{{QStringLiteral("progress"), progress},
                          {QStringLiteral("progress-visible"), visible}};
    QDBusConnection::sessionBus().send(update);
}

void DesktopNotifier::Notify(const TransferSetOutcome& outcome) {
    QStringList actions;
    // Actions are a flat list of key and label pairs; the key is what NotificationAction gets
    // back.
    if (!outcome.localFolder.empty())
        actions << QString::fromLatin1(kOpenFolderAction) << tr("Open folder");
    const QString summary =
        outcome.failed == 0 ? tr("Transfer finished") : tr("Transfer finished with failures");
    QDBusMessage call = QDBusMessage::createMethodCall(kNotifications, kNotificationsPath, kNotifications,
                                                       QStringLiteral("Notify"));
    // The argument types form the call's signature: 0U has to stay unsigned. It asks for a new
    // notification rather than replacing one, and -1 leaves the display time to the server.
    call << QString::fromLatin1(kProgramTitle) << 0U << QStringLiteral(LUMO_APP_ID) << summary
         << BodyOf(outcome) << actions
         << QVariantMap{{QStringLiteral("desktop-entry"), QStringLiteral(LUMO_APP_ID)}} << -1;
    // The call does not hold up the window. The watcher is a child of the notifier, so the handler
    // cannot run after the notifier is gone.
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, folder = outcome.localFolder](QDBusPendingCallWatcher* answered) {
                answered->deleteLater();
                const QDBusPendingReply<uint> reply = *answered;
                if (!reply.isError() && !folder.empty())
                    openFolders_.emplace_back(reply.value(), folder);
            });
}

void DesktopNotifier::NotificationAction(uint id, const QString& action) {
    if (action != QLatin1String(kOpenFolderAction))
        return;
    // An id that is not in the list opens nothing.
    const auto shown = std::find_if(openFolders_.begin(), openFolders_.end(),
                                    [id](const auto& entry) { return entry.first == id; });
    if (shown != openFolders_.end())
        ShowItems({shown->second});
}

void DesktopNotifier::NotificationClosed(uint id, uint) {
    std::erase_if(openFolders_, [id](const auto& entry) { return entry.first == id; });
}

void DesktopNotifier::ShowItems(const std::vector<std::string>& paths) {
    QStringList uris;
    for (const std::string& path : paths)
        uris << FileUri(path);
    QDBusMessage call = QDBusMessage::createMethodCall(kFileManager, kFileManagerPath, kFileManager,
                                                       QStringLiteral("ShowItems"));
    call << uris << QString();
    // The reply is not looked at, so a file manager that fails to answer goes unreported.
    QDBusConnection::sessionBus().asyncCall(call);
}

QString DesktopNotifier::FileUri(const std::string& path) {
    return QStringLiteral("file://") +
           QString::fromLatin1(QByteArray::fromStdString(path).toPercentEncoding("/"));
}

} // namespace lumo
