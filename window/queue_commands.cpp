// Transfers over connections of their own, for a server entry with Connections above 0: the selection goes
// into the queue and the command returns, the panes stay free meanwhile, and the pane that shows where a
// set went is read again once the queue has nothing more in hand. The queue lives with the session; rows
// left unfinished are kept in the queue file and offered again at the next login to the server.
#include "dialogs/user_questions.h"
#include "session/remote_name.h"
#include "session/transfer_connection_settings.h"
#include "session/transfer_local_disk.h"
#include "session/transfer_paths.h"
#include "window/connection_transfers.h"
#include "window/local_pane.h"
#include "window/log_view.h"
#include "window/main_window.h"
#include "window/program_title.h"
#include "window/remote_pane.h"
#include "window/transfer_queue_pane.h"

#include <sys/stat.h>

namespace lumo {

namespace {

std::string Joined(const std::string& directory, const std::string& name) {
    if (directory.empty() || directory.back() == '/')
        return directory + name;
    return directory + "/" + name;
}

// A local file's size (-1 where it is no file) and modification time.
struct LocalFile {
    std::int64_t size = -1;
    std::optional<std::int64_t> modified;
};

LocalFile LocalFileAt(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return {};
    return {status.st_size, status.st_mtim.tv_sec};
}

} // namespace

bool TForm1::QueueBusy() const {
    return connectionTransfers_ && connectionTransfers_->Busy();
}

bool TForm1::QueueTransfersAllowed() const {
    return connectionTransfers_ && !serverListMode_ && !paneBusy_ && ftp1_->FtpConnected();
}

void TForm1::QueueUpload(const std::vector<std::string>& localPaths) {
    std::vector<QueuedTransfer> set;
    std::vector<std::optional<std::int64_t>> times;
    for (const std::string& path : localPaths) {
        QueuedTransfer transfer;
        transfer.direction = QueueDirection::Upload;
        transfer.localPath = path;
        transfer.remotePath = Joined(listedDirectory_, NamePart(path));
        std::optional<std::int64_t> modified;
        switch (KindOfLocalEntry(path)) {
        case LocalEntryKind::File: {
            const LocalFile file = LocalFileAt(path);
            transfer.size = file.size;
            modified = file.modified;
            break;
        }
        case LocalEntryKind::Directory:
            transfer.folder = true;
            break;
        case LocalEntryKind::LinkToDirectory:
        case LocalEntryKind::Other:
            AppendLogText(tr("  Not uploaded, not a file or a folder: %1").arg(QString::fromLocal8Bit(path)));
            continue;
        }
        set.push_back(transfer);
        times.push_back(modified);
    }
    if (set.empty())
        return;
    remoteTargets_.insert(listedDirectory_);
    connectionTransfers_->Add(set, times);
}

void TForm1::QueueUploadSelection() {
    const std::string localDirectory = local_->ShownDirectory().toStdString();
    std::vector<std::string> paths;
    for (const TransferItem& item : local_->SelectedItems())
        paths.push_back(Joined(localDirectory, item.name));
    QueueUpload(paths);
}

void TForm1::QueueDownload(const std::vector<TransferItem>& selection) {
    const std::string localDirectory = local_->ShownDirectory().toStdString();
    std::vector<QueuedTransfer> set;
    std::vector<std::optional<std::int64_t>> times;
    for (const TransferItem& item : selection) {
        QueuedTransfer transfer;
        transfer.direction = QueueDirection::Download;
        transfer.localPath = Joined(localDirectory, item.name);
        transfer.remotePath = Joined(listedDirectory_, item.name);
        transfer.folder = item.isDirectory;
        if (!item.isDirectory)
            transfer.size = remote_->ListedFileFacts(item.name).size.value_or(-1);
        set.push_back(transfer);
        times.push_back(item.modified);
    }
    if (set.empty())
        return;
    localTargets_.insert(localDirectory);
    connectionTransfers_->Add(set, times);
}

void TForm1::StartConnectionTransfers() {
    connectionTransfers_.reset();
    if (!sessionEntry_ || sessionEntry_->Connections <= 0)
        return;
    TLumoFtp& ftp = *ftp1_;
    // The browsing connection's certificate, trusted always or for this session, is the one the transfer
    // connections may meet.
    const std::string fingerprint =
        ftp.TlsEstablished() ? ftp.PeerCertificate().sha256Fingerprint : ftp.TrustedFingerprint();
    const TransferConnectionSettings settings =
        TransferSettingsOf(*sessionEntry_, ftp.UserPassword(), fingerprint);
    connectionTransfers_ = std::make_unique<ConnectionTransfers>(
        transferList_, settings, sessionEntry_->Connections, queueFile_, questions_,
        [this](const std::string& line) { AppendLog(line); });
    connectionTransfers_->SetIdleHandler([this] { ConnectionTransfersIdle(); });
    queuePane_->show();
    const std::string message = connectionTransfers_->Restore();
    if (!message.empty())
        AppendLog("  " + message);
    const int unfinished = connectionTransfers_->Unfinished();
    if (unfinished == 0)
        return;
    const std::uint64_t attempt = connectAttempt_;
    questions_.Confirm(QString::fromLatin1(kProgramTitle),
                       tr("Resume %1 unfinished transfers?").arg(unfinished),
                       ForThisWindow([this, attempt](bool resume) {
                           if (attempt != connectAttempt_ || !connectionTransfers_)
                               return;
                           if (resume)
                               connectionTransfers_->Start();
                           else
                               transferList_.Clear();
                       }));
}

void TForm1::EndConnectionTransfers() {
    connectionTransfers_.reset();
    queuePane_->hide();
    // What was left is in the queue file; the next login to the server offers it again.
    transferList_.Clear();
    localTargets_.clear();
    remoteTargets_.clear();
}

void TForm1::ConnectionTransfersIdle() {
    // Idle also between a set's steps (a connection still logging in): only the set's end counts.
    if (connectionTransfers_->Unfinished() > 0)
        return;
    queueReport_.Ended();
    if (localTargets_.count(local_->ShownDirectory().toStdString()) != 0)
        local_->RefreshKeepingSelection();
    if (remoteTargets_.count(listedDirectory_) != 0)
        RefreshRemote();
    localTargets_.clear();
    remoteTargets_.clear();
}

} // namespace lumo
