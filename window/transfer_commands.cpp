// Transfers between the panes: the arrows, the menu entries and the drops that form a set, the transfer
// queue's view of the window, the progress window and stopping a transfer.
//
// The set itself is the transfer queue's. The window forms it from a pane's selection (or from the files
// another program dropped) and hands the queue the engine's completion events: the files' here, the
// directory steps' and the listings' in remote_commands.cpp, the end of the connection in
// session_control.cpp.
#include "dialogs/progress_dialog.h"
#include "session/remote_name.h"
#include "window/connection_transfers.h"
#include "window/local_pane.h"
#include "window/log_view.h"
#include "window/main_window.h"
#include "window/pane_view.h"
#include "window/remote_pane.h"
#include "window/sent_transfer_command.h"
#include "window/session_status.h"

#include <sys/stat.h>

namespace lumo {

bool TForm1::TransfersAllowed() const {
    if (connectionTransfers_)
        return QueueTransfersAllowed();
    return !serverListMode_ && !paneBusy_ && ftp1_->FtpConnected() && !ftp1_->Busy() &&
           ftp1_->State() != TLumoFtp::stRawCommand && !transfers_.Running();
}

bool TForm1::FTPViewDragOver() const {
    return TransfersAllowed();
}

bool TForm1::lvLocDragOver() const {
    return TransfersAllowed();
}

void TForm1::SpeedButton1Click() {
    FTPViewDragDrop(local_->lvLoc());
}

void TForm1::SpeedButton2Click() {
    lvLocDragDrop(remote_->FTPView());
}

void TForm1::FTPViewDragDrop(PaneView* source) {
    if (source != local_->lvLoc() || !TransfersAllowed())
        return;
    if (connectionTransfers_) {
        QueueUploadSelection();
        return;
    }
    transfers_.StartUpload(local_->ShownDirectory().toStdString(), local_->SelectedItems());
}

void TForm1::lvLocDragDrop(PaneView* source) {
    if (source != remote_->FTPView() || !TransfersAllowed())
        return;
    if (connectionTransfers_) {
        QueueDownload(remote_->SelectedItems());
        return;
    }
    transfers_.StartDownload(remote_->SelectedItems(), local_->ShownDirectory().toStdString());
}

void TForm1::FTPViewDropFiles(const QList<QByteArray>& paths) {
    if (!TransfersAllowed())
        return;
    std::vector<std::string> localPaths;
    localPaths.reserve(static_cast<std::size_t>(paths.size()));
    for (const QByteArray& path : paths)
        localPaths.push_back(path.toStdString());
    if (connectionTransfers_) {
        QueueUpload(localPaths);
        return;
    }
    transfers_.StartUploadOfPaths(localPaths);
}

void TForm1::Button4Click() {
    switch (sessionState_) {
    case SessionState::NotConnected:
        return;
    case SessionState::LoggingIn:
        EndSessionNow(tr("  Login stopped"));
        return;
    case SessionState::Disconnecting:
        EndSessionNow(tr("  Disconnected without the server's answer to QUIT"));
        return;
    case SessionState::Connected:
        break;
    }
    const bool waiting = ftp1_->Busy() || ftp1_->State() == TLumoFtp::stRawCommand;
    if (waiting && stopPressedDuring_ == operationsEnded_) {
        // The server has not ended what it was asked the first time: only closing the connection ends it.
        EndSessionNow(tr("  Stopped again before the server answered: the connection is closed"));
        return;
    }
    if (waiting) {
        stopPressedDuring_ = operationsEnded_;
        if (ftp1_->ReceivingListing())
            listingStopped_ = true;
        AppendLogText(tr("  Stopping; if the server does not answer, Stop again closes the connection"));
    }
    transfers_.Stop();
}

void TForm1::AbortTransfer() {
    Button4Click();
}

void TForm1::NoteSentCommand(const std::string& line) {
    const SentTransferCommand sent = ReadSentTransferCommand(line);
    switch (sent.kind) {
    case SentTransferCommand::Kind::Restart:
        resumeOffset_ = sent.offset;
        return;
    case SentTransferCommand::Kind::Retrieve:
        StartProgressFile(false);
        break;
    case SentTransferCommand::Kind::Store:
        StartProgressFile(true);
        break;
    case SentTransferCommand::Kind::Other:
        break;
    }
    resumeOffset_ = 0;
}

void TForm1::StartProgressFile(bool sending) {
    if (!progress_)
        return;
    const std::string& local = ftp1_->LocalFile();
    std::int64_t size = TProgress::kUnknownSize;
    if (sending) {
        struct stat status {};
        if (::stat(local.c_str(), &status) == 0 && S_ISREG(status.st_mode))
            size = status.st_size;
    } else {
        size = remote_->ListedFileSize(ftp1_->RemoteFile(), ftp1_->InitialDirectory()).value_or(size);
    }
    progress_->StartFile(local, size, sending, resumeOffset_);
}

void TForm1::OpenProgress() {
    if (!progress_) {
        progress_ = new TProgress(this);
        progress_->OnCancel = [this] { AbortTransfer(); };
    }
    progress_->show();
    if (!desktop_.SetRunning())
        browsingSet_ = {0, 0, local_->ShownDirectory().toStdString()};
    desktop_.SetBegan([this]() -> std::optional<double> {
        if (!progress_)
            return std::nullopt;
        return progress_->BarPercent() / 100.0;
    });
}

void TForm1::CloseProgress() {
    // Called from the engine's completion events: the window goes once they have returned.
    if (progress_) {
        // The keys come back to this window, also where no window manager hands the activation back.
        const bool hadTheKeys = progress_->isActiveWindow();
        progress_->hide();
        if (hadTheKeys)
            activateWindow();
        progress_->deleteLater();
        progress_ = nullptr;
    }
    appBusy_.Clear();
    desktop_.SetEnded(browsingSet_);
}

void TForm1::ProgressFileDone() {
    if (progress_)
        progress_->FileDone();
}

void TForm1::Ftp1FileReceived(TLumoFtp*) {
    if (ftp1_->Success())
        status_->AddTransferred(ftp1_->BytesTransferred());
    if (progress_)
        (ftp1_->Success() ? browsingSet_.moved : browsingSet_.failed)++;
    transfers_.FileReceived();
}

void TForm1::Ftp1FileStored(TLumoFtp*) {
    if (ftp1_->Success())
        status_->AddTransferred(ftp1_->BytesTransferred());
    if (progress_) {
        (ftp1_->Success() ? browsingSet_.moved : browsingSet_.failed)++;
        // The files went to the server: no folder here to open.
        browsingSet_.localFolder.clear();
    }
    transfers_.FileStored();
}

std::vector<TransferItem> TForm1::RemoteItems() const {
    return remote_->ItemsInListOrder();
}

FileFacts TForm1::RemoteFileFacts(const std::string& name) const {
    return remote_->ListedFileFacts(name);
}

void TForm1::AskOverwrite(const TransferConflict& conflict, OverwriteAnswered answered) {
    questions_.AskOverwrite(conflict, ForThisWindow([target = conflict.path, answered = std::move(answered)](
                                                        const OverwriteAnswer& answer) {
                                // A path left as shown keeps its bytes, whatever their encoding; a typed one
                                // goes out as UTF-8, as names typed elsewhere in the window do.
                                const bool typed = answer.choice == TOverwriteChoice::ocSaveAs &&
                                                   answer.newPath != VisibleText(target);
                                answered(answer.choice, typed ? ServerBytesOfTyped(answer.newPath) : target);
                            }));
}

void TForm1::Log(const std::string& line) {
    AppendLog(line);
}

void TForm1::LocalEntryChanged(const std::string& path) {
    local_->ShowEntryChange(QByteArray::fromStdString(path));
}

void TForm1::ClearAppBusy() {
    appBusy_.Clear();
}

} // namespace lumo
