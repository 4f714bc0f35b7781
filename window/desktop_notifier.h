// DesktopNotifier: what the program tells the desktop over the session bus about a transfer set. While a
// set runs, its progress goes to the task bar entry (the launcher entry's Update signal), read a few times
// a second at most and cleared at the end. A set that ran longer than noticeAfter and ended while no window
// of the program was active is told in a notification naming what moved and what failed; its "Open folder"
// shows the folder the files went to in the desktop's file manager. Calls are sent without waiting for
// their answers; where no such service is on the bus, nothing happens.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lumo {

// What a set did, for its notification.
struct TransferSetOutcome {
    int moved = 0;
    int failed = 0;
    // Where the files went on this computer (file-system bytes); empty when they went to the server.
    std::string localFolder;
};

class DesktopNotifier : public QObject {
    Q_OBJECT
public:
    // The set's progress from 0 to 1; nothing while it is not known.
    using ProgressSource = std::function<std::optional<double>()>;
    using ProgramActive = std::function<bool()>;

    static constexpr std::chrono::milliseconds kProgressInterval{250};
    static constexpr char kLauncherPath[] = "/org/lumoftp/LumoFtp";
    static constexpr char kOpenFolderAction[] = "open-folder";

    DesktopNotifier(ProgramActive programActive, std::chrono::milliseconds noticeAfter);

    // A set begins; a second call while it runs changes nothing.
    void SetBegan(ProgressSource progress);
    void SetEnded(const TransferSetOutcome& outcome);
    bool SetRunning() const { return running_; }
    void SetNoticeAfter(std::chrono::milliseconds noticeAfter) { noticeAfter_ = noticeAfter; }

    // Shows the local paths (file-system bytes) in the desktop's file manager.
    static void ShowItems(const std::vector<std::string>& paths);
    // A local path as the file manager takes it: every byte outside the plain ones escaped.
    static QString FileUri(const std::string& path);

private slots:
    void NotificationAction(uint id, const QString& action);
    void NotificationClosed(uint id, uint reason);

private:
    void SendProgress();
    void SendLauncherUpdate(double progress, bool visible);
    void Notify(const TransferSetOutcome& outcome);

    ProgramActive programActive_;
    std::chrono::milliseconds noticeAfter_;
    ProgressSource progress_;
    QElapsedTimer runTime_;
    QTimer progressTimer_;
    std::optional<double> sentProgress_;
    bool running_ = false;
    // The notifications shown, by id, and the folder each opens.
    std::vector<std::pair<uint, std::string>> openFolders_;
};

} // namespace lumo
