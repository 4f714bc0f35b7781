// The remote pane: listings, the path bar, navigation, the commands that change the server with their
// prompts, the delete chains, the server-list commands, and the enabled state of the pane's commands.
//
// Every command names a listing entry by the server's own bytes (RemoteName::ServerName); prompts and log
// lines show the caption. A command begins no busy state for a request the engine would refuse (not
// connected, or busy with another), so every busy state it sets ends with the request's completion.
#include "session/remote_name.h"
#include "stores/password_key.h"
#include "stores/saved_passwords.h"
#include "stores/server_list_file.h"
#include "window/log_view.h"
#include "window/main_window.h"
#include "window/pane_view.h"
#include "window/path_bar.h"
#include "window/program_title.h"
#include "window/remote_pane.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>

namespace lumo {

namespace {

// A file, or a link, which the server deletes and renames as a file.
bool IsFileLike(const RemoteListModel::Item& item) {
    return item.image == kFileImage || (item.image == kDirectoryImage && item.name.IsLink());
}

} // namespace

std::string TForm1::ServerNameAt(int row) const {
    return std::string(remote_->Items().ItemAt(row).name.ServerName());
}

void TForm1::Ftp1ListingDone(TLumoFtp*) {
    TLumoFtp& ftp = *ftp1_;
    remote_->Items().ShowListing(ftp.ServerType(), ftp.ListingLines());
    remote_->FTPPath()->ShowPath(VisibleText(ftp.FtpServer()), ftp.InitialDirectory());
    // A directory of a tree download goes on with its entries; other listings end the busy states.
    if (transfers_.ListingShown())
        return;
    EndPaneBusy();
    appBusy_.Clear();
}

void TForm1::FTPPathChange(int index) {
    if (!paneBusy_) {
        if (index <= 0) {
            Button11Click();
        } else if (!ftp1_->Busy()) {
            const std::string target = PathTarget(remote_->FTPPath()->Levels(), index);
            BeginPaneBusy();
            AppendLog("  Changing directory");
            ftp1_->ChangeDirectory(target);
        }
    }
    UpdateRemoteCommands();
}

void TForm1::FTPViewDblClick() {
    const int row = remote_->SelectedRow();
    if (serverListMode_) {
        if (row >= 0)
            ConnectFromEntry();
        return;
    }
    if (paneBusy_ || ftp1_->Busy() || row < 0 || !remote_->Items().IsDirectory(row))
        return;
    BeginPaneBusy();
    AppendLog("Changing directory");
    ftp1_->ChangeDirectory(ServerNameAt(row));
}

void TForm1::FTPOneLevelUpClick() {
    if (remote_->FTPPath()->currentIndex() <= 0 || ftp1_->Busy())
        return;
    BeginPaneBusy();
    AppendLog("Changing directory");
    ftp1_->ChangeDirectory("..");
}

void TForm1::ChandDirect1Click() {
    if (serverListMode_)
        return;
    const PathComboBox& path = *remote_->FTPPath();
    const int index = path.currentIndex();
    const bool onLevel = index >= 2 && index - 2 < static_cast<int>(path.Levels().size());
    const QString shown = onLevel ? path.itemText(index) : QString();
    const std::string levelBytes =
        onLevel ? path.Levels()[static_cast<std::size_t>(index - 2)] : std::string();
    const TextAnswer answer = questions_.AskText({tr("Change Directory"), {}, shown, false});
    if (!answer.accepted)
        return;
    // The name as offered keeps the server's bytes, whatever their encoding.
    ftp1_->ChangeDirectory(onLevel && answer.text == shown ? levelBytes : ServerBytesOfTyped(answer.text));
}

void TForm1::Ftp1DirectoryChanged(TLumoFtp*) {
    if (transfers_.DirectoryChanged())
        return;
    AppendLog("Waiting for directory listing");
    ftp1_->ListDirectory();
}

void TForm1::Ftp1DirectoryCreated(TLumoFtp*) {
    if (transfers_.DirectoryCreated())
        return;
    ftp1_->ListDirectory();
    AppendLog("  Waiting for directory listing");
}

void TForm1::Ftp1DirectoryDeleted(TLumoFtp*) {
    const RemoteDeleteChain::Step next = deleteChain_.NextDirectory();
    if (next.kind != RemoteDeleteChain::Step::Kind::None) {
        IssueDeleteStep(next, false);
        return;
    }
    AppendLog("  Waiting for directory listing");
    ftp1_->ListDirectory();
}

void TForm1::Ftp1FileDeleted(TLumoFtp*) {
    const RemoteDeleteChain::Step next = deleteChain_.Next();
    if (next.kind != RemoteDeleteChain::Step::Kind::None) {
        IssueDeleteStep(next, true);
        return;
    }
    ftp1_->ListDirectory();
    AppendLog("  Waiting for directory listing");
}

void TForm1::NeedNewFTPListing(TLumoFtp*) {
    ftp1_->ListDirectory();
}

void TForm1::IssueDeleteStep(const RemoteDeleteChain::Step& step, bool logLine) {
    if (step.kind == RemoteDeleteChain::Step::Kind::DeleteFile) {
        AppendLog("Deleting file " + step.path);
        ftp1_->DeleteFile(step.path);
    } else {
        if (logLine)
            AppendLog("Deleting directory " + step.path);
        ftp1_->RemoveDirectory(step.path);
    }
}

bool TForm1::RemoteIdle() const {
    return ftp1_->FtpConnected() && !ftp1_->Busy() && !appBusy_.IsSet();
}

void TForm1::MkDirFTPBtnClick() {
    if (!RemoteIdle())
        return;
    const TextAnswer answer =
        questions_.AskText({tr("Create Directory"), tr("Enter new directory name"), {}, false});
    if (!answer.accepted || !RemoteIdle())
        return;
    appBusy_.Set();
    ftp1_->MakeDirectory(ServerBytesOfTyped(answer.text));
}

void TForm1::RmDirFTPBtnClick() {
    const int row = remote_->SelectedRow();
    if (!RemoteIdle() || serverListMode_ || row < 0 || !remote_->Items().IsDirectory(row))
        return;
    // Taken before the question: a listing may arrive while it is open.
    const std::string name = ServerNameAt(row);
    const QString caption = remote_->Items().ItemAt(row).name.Caption();
    if (!questions_.Confirm(tr("Confirm"), tr("Are you sure you want to remove ") + caption + " ?") ||
        !RemoteIdle())
        return;
    appBusy_.Set();
    ftp1_->RemoveDirectory(name);
}

void TForm1::Button12Click() {
    const int row = remote_->SelectedRow();
    if (!RemoteIdle() || serverListMode_ || row < 0 || !IsFileLike(remote_->Items().ItemAt(row)))
        return;
    const std::string name = ServerNameAt(row);
    const TextAnswer answer = questions_.AskText({tr("Rename File"), tr("Enter new File name:"), {}, false});
    if (!answer.accepted || !RemoteIdle())
        return;
    appBusy_.Set();
    ftp1_->RenameFile(name, ServerBytesOfTyped(answer.text));
}

void TForm1::Delete1Click() {
    if (remote_->SelectedRow() < 0)
        return;
    const QList<int> rows = remote_->SelectedRows();
    const RemoteListModel& items = remote_->Items();
    if (serverListMode_) {
        ServerList removed;
        std::vector<std::string> names;
        for (const int row : rows)
            names.push_back(items.ItemAt(row).name.CaptionBytes());
        for (const std::string& name : names) {
            const int index = FindServerEntry(serverList_, name);
            if (index < 0)
                continue;
            removed.push_back(serverList_[static_cast<std::size_t>(index)]);
            serverList_.erase(serverList_.begin() + index);
        }
        remote_->Items().ShowServers(serverList_);
        SaveServers();
        for (const ServerEntry& entry : removed)
            ForgetPasswordIfUnused(passwords_, serverList_, entry);
        return;
    }
    if (paneBusy_ || !ftp1_->FtpConnected() || ftp1_->Busy())
        return;
    deleteChain_.Start(ftp1_->InitialDirectory());
    for (const int row : rows) {
        const RemoteListModel::Item& item = items.ItemAt(row);
        if (IsFileLike(item))
            deleteChain_.AddFile(item.name.ServerName());
        else
            deleteChain_.AddDirectory(item.name.ServerName());
    }
    const RemoteDeleteChain::Step first = deleteChain_.Next();
    if (first.kind == RemoteDeleteChain::Step::Kind::None)
        return;
    BeginPaneBusy();
    IssueDeleteStep(first, true);
}

void TForm1::SaveServers() {
    FilePasswords(passwords_, serverList_);
    const ServerListSave saved = lumo::SaveServerList(serverList_, serverListLocation_);
    if (!saved.ok)
        questions_.ShowMessage(QString::fromLatin1(kProgramTitle), QString::fromStdString(saved.error),
                               MessageIcon::Error);
}

void TForm1::Server1Click() {
    if (!serverListMode_)
        return;
    ServerEntry entry = NewServerEntry();
    if (!questions_.EditServerEntry(entry))
        return;
    serverList_.push_back(entry);
    if (serverListMode_) // a login may have ended server-list mode while the dialog was open
        remote_->Items().AddServer(entry.Name);
    SaveServers();
}

void TForm1::Button17Click() {
    if (!serverListMode_) {
        QApplication::beep();
        return;
    }
    const int row = remote_->SelectedRow();
    if (row < 0) {
        ServerEntry entry; // all texts empty, numbers 0, both flags off
        if (!questions_.EditServerEntry(entry))
            return;
        serverList_.push_back(entry);
        if (serverListMode_)
            remote_->Items().AddServer(entry.Name);
        SaveServers();
        return;
    }
    const std::string name = remote_->Items().ItemAt(row).name.CaptionBytes();
    int index = FindServerEntry(serverList_, name);
    if (index < 0)
        return;
    ServerEntry edited = serverList_[static_cast<std::size_t>(index)];
    if (!questions_.EditServerEntry(edited))
        return;
    index = FindServerEntry(serverList_, name); // the list may have been reloaded meanwhile
    if (index < 0)
        return;
    const ServerEntry before = serverList_[static_cast<std::size_t>(index)];
    serverList_[static_cast<std::size_t>(index)] = edited;
    // In server-list mode the items stand in the list's order.
    if (serverListMode_)
        remote_->Items().SetServerCaption(index, edited.Name);
    SaveServers();
    if (!SharePassword(before, edited))
        ForgetPasswordIfUnused(passwords_, serverList_, before);
}

void TForm1::FTPViewChange() {
    UpdateRemoteCommands();
}

void TForm1::UpdateRemoteCommands() {
    const int row = remote_->SelectedRow();
    const bool selected = row >= 0;
    const bool listing = !serverListMode_;
    const RemoteListModel& items = remote_->Items();
    const bool directory = selected && items.IsDirectory(row);
    const bool fileLike = selected && IsFileLike(items.ItemAt(row));
    EnableAll(serverListMode_, {remote_->Button1(), remote_->Button17(), commands_.popupNewServer,
                                commands_.popupProperties, commands_.serverNew, commands_.serverProperties});
    EnableAll(listing, {remote_->MkDirFTPBtn(), commands_.popupMakeDir, commands_.serverMakeDir});
    EnableAll(listing && directory,
              {remote_->RmDirFTPBtn(), commands_.popupRemoveDir, commands_.serverRemoveDir});
    EnableAll(listing && selected, {remote_->Button12(), commands_.popupRename, commands_.serverRename});
    EnableAll(selected && (serverListMode_ || fileLike),
              {remote_->Button13(), commands_.popupDelete, commands_.serverDelete});
    EnableAll(listing && selected, {commands_.popupDownload, commands_.serverDownload});
    EnableAll(listing && ftp1_->FtpConnected(), {commands_.changeDirectory, commands_.customCommand});
}

void TForm1::LargeIcons1Click(int tag) {
    remote_->FTPView()->SetViewStyle(static_cast<PaneView::ViewStyle>(tag));
}

} // namespace lumo
