// The remote pane: listings, the path bar, navigation, the commands that change the server with their
// prompts, the delete chains, the server-list commands, and the enabled state of the pane's commands.
//
// Every command names a listing entry by the server's own bytes (RemoteName::ServerName); prompts and log
// lines show the caption. A command begins no busy state for a request the engine would refuse (not
// connected, or busy with another), so every busy state it sets ends with the request's completion.
#include "session/progress_log_line.h"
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
#include "window/session_status.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <utility>

namespace lumo {

namespace {

// A file, or a link, which the server deletes and renames as a file.
bool IsFileLike(const RemoteListModel::Item& item) {
    return item.image == kFileImage || (item.image == kDirectoryImage && item.name.IsLink());
}

} // namespace

// The row must be valid, so callers test it for >= 0 first. The result is a copy and stays usable
// after a new listing has replaced the items.
std::string TForm1::ServerNameAt(int row) const {
    return std::string(remote_->Items().ItemAt(row).name.ServerName());
}

void TForm1::ListRemoteDirectory() {
    status_->ShowListing(true);
    ftp1_->ListDirectory();
}

// Completion of a directory listing, whoever asked for it. The folder walk of a Delete takes its
// listing first and leaves the pane as it is; any other listing is shown, and then the transfers
// may claim it to go on. The busy states end here only when neither of them does, which is why the
// commands that change the server finish by asking for a listing.
void TForm1::Ftp1ListingDone(TLumoFtp*) {
    TLumoFtp& ftp = *ftp1_;
    status_->ShowListing(false);
    if (const std::optional<std::int64_t> bytes = listingProgress_.Finish())
        AppendLog(ProgressLogLine({FtpInfo::ftpiProgress, {}, true, *bytes}));
    if (folderWalkStep_ == FolderWalkStep::Listing) { // a folder a Delete takes along: not shown
        FolderWalkListed();
        return;
    }
    // A filter narrows the directory it was typed for; the same directory listed again keeps what was
    // selected, and a renamed entry is selected under its new name.
    const bool sameDirectory = ftp.InitialDirectory() == listedDirectory_;
    if (!sameDirectory)
        remote_->Filter()->clear();
    listedDirectory_ = ftp.InitialDirectory();
    std::vector<std::string> selected;
    std::string current;
    // The selection has to be read before ShowListing replaces the items it is taken from.
    if (sameDirectory)
        remote_->SelectionNames(selected, current);
    // A rename overrides the kept selection. The name is copied into selected before the exchange
    // empties renamedTo_, so a later listing does not select it again.
    if (!renamedTo_.empty()) {
        selected = {renamedTo_};
        current = std::exchange(renamedTo_, {});
    }
    remote_->Items().ShowListing(ftp);
    remote_->SelectNames(selected, current);
    remote_->FTPPath()->ShowPath(VisibleText(ftp.FtpServer()), ftp.InitialDirectory());
    // Stopped, it shows the lines that came before the Stop: never as the whole directory.
    const bool partial = std::exchange(listingStopped_, false);
    remote_->Panel9()->setText(partial
                                   ? tr("%1 (listing incomplete: stopped)").arg(VisibleText(ftp.FtpServer()))
                                   : VisibleText(ftp.FtpServer()));
    if (partial)
        AppendLogText(tr("  The listing was stopped: it shows %1, not the whole directory")
                          .arg(remote_->Items().rowCount() == 1
                                   ? tr("1 entry")
                                   : tr("%1 entries").arg(remote_->Items().rowCount())));
    // A directory of a tree download goes on with its entries; other listings end the busy states.
    if (transfers_.ListingShown())
        return;
    EndPaneBusy();
    appBusy_.Clear();
}

// Index 0 and an empty box (-1) name no directory of the server and go to Button11Click. For the
// others PathTarget works out the directory from the levels. The pane becomes busy only if the
// engine is free to take the request; otherwise no completion would come to end that state.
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

// In server-list mode a row is a server to connect to, otherwise an entry of the listing. The
// directory's name goes out alone, without a path, so the server resolves it against its current
// directory, which must still be the one listed.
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
    // The levels start at index 2 of the box: with three levels, indices 2 to 4 are on a level and
    // index 4 stands for Levels()[2]. At any other index the question opens with an empty text.
    const bool onLevel = index >= 2 && index - 2 < static_cast<int>(path.Levels().size());
    const QString shown = onLevel ? path.itemText(index) : QString();
    const std::string levelBytes =
        onLevel ? path.Levels()[static_cast<std::size_t>(index - 2)] : std::string();
    questions_.AskText({tr("Change Directory"), {}, shown, false},
                       ForThisWindow([this, onLevel, shown, levelBytes](const TextAnswer& answer) {
                           // The question is answered later, and the window may have gone back to
                           // the server list by then, so the mode is tested again.
                           if (!answer.accepted || serverListMode_)
                               return;
                           // The name as offered keeps the server's bytes, whatever their encoding.
                           ftp1_->ChangeDirectory(onLevel && answer.text == shown
                                                      ? levelBytes
                                                      : ServerBytesOfTyped(answer.text));
                       }));
}

// Directory changes of three users arrive here, and the order decides who gets them: first a
// folder walk in progress, then a tree transfer, and last the pane, which lists the new directory.
// A change belonging to the walk must not reach the others, or the pane would show a folder that
// is only being counted.
void TForm1::Ftp1DirectoryChanged(TLumoFtp*) {
    if (folderWalkStep_ != FolderWalkStep::None) {
        FolderWalkDirectoryChanged();
        return;
    }
    if (transfers_.DirectoryChanged())
        return;
    AppendLog("Waiting for directory listing");
    ListRemoteDirectory();
}

// A directory that the transfers asked for is theirs to continue with. One made by
// MkDirFTPBtnClick leads to a new listing, whose completion clears the appBusy_ set there.
void TForm1::Ftp1DirectoryCreated(TLumoFtp*) {
    if (transfers_.DirectoryCreated())
        return;
    ListRemoteDirectory();
    AppendLog("  Waiting for directory listing");
}

// Asks for NextDirectory, not Next, since the chain reaches its directories only after its last
// file. The completion of a single RmDirFTPBtnClick arrives here as well; with nothing queued it
// goes straight to the listing.
void TForm1::Ftp1DirectoryDeleted(TLumoFtp*) {
    const RemoteDeleteChain::Step next = deleteChain_.NextDirectory();
    if (next.kind != RemoteDeleteChain::Step::Kind::None) {
        IssueDeleteStep(next, false);
        return;
    }
    AppendLog("  Waiting for directory listing");
    ListRemoteDirectory();
}

// Next gives the following file, or the first directory once the files are used up. The outcome of
// the last request is not looked at, so the chain goes on past a refused file, and the listing at
// the end shows what is left.
void TForm1::Ftp1FileDeleted(TLumoFtp*) {
    const RemoteDeleteChain::Step next = deleteChain_.Next();
    if (next.kind != RemoteDeleteChain::Step::Kind::None) {
        IssueDeleteStep(next, true);
        return;
    }
    ListRemoteDirectory();
    AppendLog("  Waiting for directory listing");
}

void TForm1::NeedNewFTPListing(TLumoFtp*) {
    ListRemoteDirectory();
}

// Sends one request; its completion event asks the chain for the next step. Files are always
// logged, directories only when logLine is set, which Ftp1DirectoryDeleted leaves off. For files a
// and b and directories d/e and d, the log names a, b and d/e but not d.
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

// The condition for starting a command that changes the server. The handlers test it twice, before
// the question and again in the answer, because the connection may end or another request may
// begin while the question is open. It does not include paneBusy_, which Delete1Click tests
// separately.
bool TForm1::RemoteIdle() const {
    return ftp1_->FtpConnected() && !ftp1_->Busy() && ftp1_->State() != TLumoFtp::stRawCommand &&
           !appBusy_.IsSet();
}

void TForm1::MkDirFTPBtnClick() {
    if (!RemoteIdle())
        return;
    questions_.AskText({tr("Create Directory"), tr("Enter new directory name"), {}, false},
                       ForThisWindow([this](const TextAnswer& answer) {
                           if (!answer.accepted || !RemoteIdle())
                               return;
                           // Stays set beyond the request itself: Ftp1DirectoryCreated asks for a
                           // listing, and Ftp1ListingDone clears it.
                           appBusy_.Set();
                           ftp1_->MakeDirectory(ServerBytesOfTyped(answer.text));
                       }));
}

void TForm1::RmDirFTPBtnClick() {
    const int row = remote_->SelectedRow();
    if (!RemoteIdle() || serverListMode_ || row < 0 || !remote_->Items().IsDirectory(row))
        return;
    // Taken before the question: a listing may arrive while it is open.
    const std::string name = ServerNameAt(row);
    const QString caption = remote_->Items().ItemAt(row).name.Caption();
    questions_.Confirm(tr("Confirm"), tr("Are you sure you want to remove ") + caption + " ?",
                       ForThisWindow([this, name](bool yes) {
                           if (!yes || !RemoteIdle() || serverListMode_)
                               return;
                           appBusy_.Set();
                           ftp1_->RemoveDirectory(name);
                       }));
}

void TForm1::Button12Click() {
    const int row = remote_->SelectedRow();
    if (!RemoteIdle() || serverListMode_ || row < 0)
        return;
    // Files, links and folders alike: the server renames what the name names.
    const std::string name = ServerNameAt(row);
    const QString caption = remote_->Items().ItemAt(row).name.Caption();
    questions_.AskText({tr("Rename File"), tr("Enter new File name:"), caption, false},
                       ForThisWindow([this, name, caption](const TextAnswer& answer) {
                           // An empty or unchanged name sends no request, so no busy state may
                           // begin for it either.
                           if (!answer.accepted || answer.text == caption || answer.text.isEmpty() ||
                               !RemoteIdle() || serverListMode_)
                               return;
                           appBusy_.Set();
                           // Kept for Ftp1ListingDone, which selects the entry under its new name.
                           // It holds the same bytes that are sent to the server, since entries
                           // are looked up by those and not by the caption.
                           renamedTo_ = ServerBytesOfTyped(answer.text);
                           ftp1_->RenameFile(name, renamedTo_);
                       }));
}

// Starts a Delete of the selected rows. With files and links only, ConfirmDelete asks at once.
// With folders, a walk comes first: StepFolderWalk enters a folder, FolderWalkDirectoryChanged
// lists it, and FolderWalkListed records its entries and steps on. When no folder is left, the
// walk returns to the starting directory and ConfirmDelete asks. The requests that delete begin
// only after a yes.
void TForm1::Delete1Click() {
    if (remote_->SelectedRow() < 0)
        return;
    if (serverListMode_) {
        DeleteServerEntries();
        return;
    }
    if (paneBusy_ || !RemoteIdle() || transfers_.Running())
        return;
    const RemoteListModel& items = remote_->Items();
    // A fresh record, so neither names nor a failure of an earlier Delete remain. Its directory is
    // where the walk returns to, and what the answer is checked against.
    pendingDelete_ = {ftp1_->InitialDirectory(), {}, {}, {}, {}};
    for (const int row : remote_->SelectedRows()) {
        // A link to a directory is put with the files: the walk then never enters it, and it is
        // deleted by a file request.
        const RemoteListModel::Item& item = items.ItemAt(row);
        (IsFileLike(item) ? pendingDelete_.files : pendingDelete_.folders)
            .push_back(std::string(item.name.ServerName()));
        pendingDelete_.shown.push_back(item.name.Caption());
    }
    if (pendingDelete_.folders.empty()) {
        ConfirmDelete();
        return;
    }
    // The question says how much goes with the folders: their contents are listed first.
    BeginPaneBusy();
    AppendLogText(tr("  Looking into the folders to delete"));
    folderWalk_.Start(pendingDelete_.directory, pendingDelete_.folders);
    StepFolderWalk();
}

// Enters the next folder, or heads back when none is left. A failure also ends the walk here,
// without visiting the folders still waiting. The step is set before each request because the
// completion event reads it to know what the directory change was for.
void TForm1::StepFolderWalk() {
    if (const std::optional<std::string> folder =
            pendingDelete_.failure.isEmpty() ? folderWalk_.NextFolder() : std::nullopt) {
        folderWalkStep_ = FolderWalkStep::Entering;
        ftp1_->ChangeDirectory(*folder);
        return;
    }
    folderWalkStep_ = FolderWalkStep::Returning;
    ftp1_->ChangeDirectory(pendingDelete_.directory);
}

void TForm1::FolderWalkDirectoryChanged() {
    switch (folderWalkStep_) {
    case FolderWalkStep::Entering:
        // One folder that cannot be entered gives up the whole Delete, since the question could no
        // longer say everything that goes.
        if (!ftp1_->Success()) {
            pendingDelete_.failure =
                tr("%1 could not be entered").arg(VisibleText(ftp1_->InitialDirectory()));
            StepFolderWalk();
            return;
        }
        folderWalkStep_ = FolderWalkStep::Listing;
        // LIST marks links, which a server's MLSD may report as what they point to: the walk must never
        // enter one and delete what lies beyond it.
        walkMachineListings_ = ftp1_->MachineListings();
        // Holds for this one listing. FolderWalkListed puts the saved setting back before it looks
        // at the outcome, so a failed listing restores it too.
        ftp1_->SetMachineListings(false);
        ftp1_->ListDirectory();
        return;
    case FolderWalkStep::Returning:
        // The walk is over from here on. Were the step left set, the listing requested below would
        // be taken for one of the walk's and not be shown.
        folderWalkStep_ = FolderWalkStep::None;
        if (!pendingDelete_.failure.isEmpty()) {
            AppendLogText(tr("  Nothing was deleted: %1").arg(pendingDelete_.failure));
            questions_.ShowMessage(QString::fromLatin1(kProgramTitle),
                                   tr("Nothing was deleted: %1.").arg(pendingDelete_.failure),
                                   MessageIcon::Warning);
            folderWalk_.Clear();
            // Besides refreshing the pane, the end of this listing ends the busy state that
            // Delete1Click began.
            ListRemoteDirectory();
            return;
        }
        ConfirmDelete();
        return;
    case FolderWalkStep::Listing:
    case FolderWalkStep::None:
        return;
    }
}

void TForm1::FolderWalkListed() {
    TLumoFtp& ftp = *ftp1_;
    ftp.SetMachineListings(walkMachineListings_);
    // A stopped listing counts as a failure even when the engine reports success: it may lack
    // entries, and the question would then give too low a count.
    if (!ftp.Success() || std::exchange(listingStopped_, false)) {
        pendingDelete_.failure = tr("%1 could not be listed").arg(VisibleText(ftp.InitialDirectory()));
    } else {
        std::vector<RemoteFolderWalk::Entry> entries;
        // The items are made straight from the engine's listing, so the pane keeps showing the
        // directory in which the Delete began. A link with the directory image is passed on as no
        // directory, so the walk files it for deletion and does not look inside.
        for (const RemoteListModel::Item& item : RemoteListModel::ListingItems(ftp))
            entries.push_back(
                {std::string(item.name.ServerName()), item.image == kDirectoryImage && !item.name.IsLink()});
        folderWalk_.Listed(entries);
    }
    StepFolderWalk();
}

// Asks the question and, on a yes, fills the delete chain and issues its first step. With 1 file
// and 3 folders found, the added text says "1 file and 3 folders"; with none of either it says
// that the folders are empty.
void TForm1::ConfirmDelete() {
    QString question = tr("Are you sure you want to delete :") + pendingDelete_.shown.join(u',') + " ?";
    if (!pendingDelete_.folders.empty()) {
        const std::size_t files = folderWalk_.FilesFound();
        const std::size_t folders = folderWalk_.FoldersFound();
        const QString held = tr("%1 and %2")
                                 .arg(files == 1 ? tr("1 file") : tr("%1 files").arg(files),
                                      folders == 1 ? tr("1 folder") : tr("%1 folders").arg(folders));
        question +=
            "\n\n" + (files + folders == 0 ? tr("The folders are empty.")
                                           : tr("The folders go with everything in them: %1.").arg(held));
    }
    // A Delete that walked through folders has held paneBusy_ since Delete1Click, while one of
    // files alone has not set it. The answer counts only if the flag is still as this Delete left
    // it.
    const bool walked = !pendingDelete_.folders.empty();
    questions_.Confirm(tr("Confirm"), question, ForThisWindow([this, walked](bool yes) {
                           // Only where the question was asked, and only if nothing else began meanwhile.
                           const bool still = !serverListMode_ && RemoteIdle() && paneBusy_ == walked &&
                                              ftp1_->InitialDirectory() == pendingDelete_.directory;
                           if (!yes || !still) {
                               // The busy state is ended only while it is known to be this
                               // Delete's own. If the check failed, the flag may belong to
                               // something begun since and is left alone.
                               if (walked && still)
                                   EndPaneBusy();
                               folderWalk_.Clear();
                               return;
                           }
                           deleteChain_.Start(pendingDelete_.directory);
                           for (const std::string& name : pendingDelete_.files)
                               deleteChain_.AddFile(name);
                           for (const std::string& path : folderWalk_.Files())
                               deleteChain_.AddFilePath(path);
                           // Folders come after the files and the deepest first, because a server
                           // normally refuses to remove a folder that still holds something. For a
                           // folder d with x in its subfolder e, the chain is d/e/x, d/e, d. The
                           // vector is a temporary copy, so moving the paths out of it does not
                           // disturb the walk.
                           for (std::string& path : folderWalk_.FoldersDeepestFirst())
                               deleteChain_.AddDirectoryPath(std::move(path));
                           folderWalk_.Clear();
                           const RemoteDeleteChain::Step first = deleteChain_.Next();
                           if (first.kind == RemoteDeleteChain::Step::Kind::None)
                               return;
                           // Lasts for the whole chain: the completion of the last step asks for a
                           // listing, and that listing ends it.
                           BeginPaneBusy();
                           IssueDeleteStep(first, true);
                       }));
}

// The names are taken before the question, not the row numbers, as rows may stand for something
// else by the time it is answered.
void TForm1::DeleteServerEntries() {
    std::vector<std::string> names;
    QStringList shown;
    for (const int row : remote_->SelectedRows()) {
        names.push_back(remote_->Items().ItemAt(row).name.CaptionBytes());
        shown.push_back(remote_->Items().ItemAt(row).name.Caption());
    }
    questions_.Confirm(tr("Confirm"),
                       tr("Are you sure you want to delete the servers :") + shown.join(u',') + " ?",
                       ForThisWindow([this, names](bool yes) {
                           if (!yes || !serverListMode_)
                               return;
                           ServerList removed;
                           for (const std::string& name : names) {
                               // Looked up afresh for each name, since every erase moves the later
                               // entries down by one. A name that has gone meanwhile is skipped.
                               const int index = FindServerEntry(serverList_, name);
                               if (index < 0)
                                   continue;
                               removed.push_back(serverList_[static_cast<std::size_t>(index)]);
                               serverList_.erase(serverList_.begin() + index);
                           }
                           remote_->Items().ShowServers(serverList_);
                           SaveServers();
                           // Runs when all the chosen entries are out of serverList_, so a
                           // password's remaining users are sought in the list as it will stay.
                           // The copies in removed are needed because the entries themselves are
                           // erased.
                           for (const ServerEntry& entry : removed)
                               ForgetPasswordIfUnused(passwords_, serverList_, entry);
                       }));
}

void TForm1::SaveServers() {
    // Entries that hand the keyring a password now, to say where it went once the keyring has answered.
    QStringList filed;
    for (const ServerEntry& entry : serverList_) {
        // Only an entry that is marked for saving and holds a password text is named in the log.
        // If there is none, the keyring's answer passes without a line.
        if (entry.SavePassword && !entry.Password.empty())
            filed.push_back(VisibleText(entry.Name));
    }
    FilePasswords(passwords_, serverList_, ForThisWindow([this, filed](bool allInKeyring) {
                      if (filed.isEmpty())
                          return;
                      AppendLogText(
                          allInKeyring
                              ? tr("  Saved in the keyring: the password of %1").arg(filed.join(", "))
                              : tr("  The keyring did not take the password of %1: it is kept until the "
                                   "program ends")
                                    .arg(filed.join(", ")));
                  }));
    // The list file has its own outcome, apart from the keyring's: an error here is shown in a
    // message, while the keyring's answer only goes to the log.
    const ServerListSave saved = lumo::SaveServerList(serverList_, serverListLocation_);
    if (!saved.ok)
        questions_.ShowMessage(QString::fromLatin1(kProgramTitle), QString::fromStdString(saved.error),
                               MessageIcon::Error);
}

void TForm1::Server1Click() {
    if (!serverListMode_)
        return;
    questions_.EditServerEntry(NewServerEntry(),
                               ForThisWindow([this](const std::optional<ServerEntry>& entry) {
                                   if (entry)
                                       AddServerEntry(*entry);
                               }));
}

void TForm1::AddServerEntry(const ServerEntry& entry) {
    // Goes to the end of the list. Button17Click uses a list index as a row of the pane, so both
    // must keep the same order.
    serverList_.push_back(entry);
    if (serverListMode_) // a login may have ended server-list mode while the dialog was open
        remote_->Items().AddServer(entry.Name);
    SaveServers();
}

// Edits the selected server, or adds one from a blank entry when no row is selected. The entry is
// looked up by name both before the dialog and after it, because an index kept while the dialog is
// open could point to another entry.
void TForm1::Button17Click() {
    if (!serverListMode_) {
        QApplication::beep();
        return;
    }
    const int row = remote_->SelectedRow();
    if (row < 0) {
        // All texts empty, numbers 0, both flags off.
        questions_.EditServerEntry(ServerEntry(),
                                   ForThisWindow([this](const std::optional<ServerEntry>& entry) {
                                       if (entry)
                                           AddServerEntry(*entry);
                                   }));
        return;
    }
    const std::string name = remote_->Items().ItemAt(row).name.CaptionBytes();
    const int index = FindServerEntry(serverList_, name);
    if (index < 0)
        return;
    questions_.EditServerEntry(serverList_[static_cast<std::size_t>(index)],
                               ForThisWindow([this, name](const std::optional<ServerEntry>& edited) {
                                   if (!edited)
                                       return;
                                   const int now = FindServerEntry(
                                       serverList_, name); // the list may have been reloaded meanwhile
                                   if (now < 0)
                                       return;
                                   // A copy, because the next line overwrites the entry and the
                                   // password check at the end needs the old one to compare with.
                                   const ServerEntry before = serverList_[static_cast<std::size_t>(now)];
                                   serverList_[static_cast<std::size_t>(now)] = *edited;
                                   // In server-list mode the items stand in the list's order.
                                   if (serverListMode_)
                                       remote_->Items().SetServerCaption(now, edited->Name);
                                   SaveServers();
                                   if (!SharePassword(before, *edited))
                                       ForgetPasswordIfUnused(passwords_, serverList_, before);
                               }));
}

void TForm1::FTPViewChange() {
    UpdateRemoteCommands();
}

// Sets the commands from the mode and the selection. Delete needs only a selected row, since
// Delete1Click serves both servers and listing entries. Busy states are not considered here;
// handlers such as RmDirFTPBtnClick test RemoteIdle themselves.
void TForm1::UpdateRemoteCommands() {
    const int row = remote_->SelectedRow();
    const bool selected = row >= 0;
    const bool listing = !serverListMode_;
    const RemoteListModel& items = remote_->Items();
    const bool directory = selected && items.IsDirectory(row);
    EnableAll(serverListMode_, {remote_->Button1(), remote_->Button17(), commands_.popupNewServer,
                                commands_.popupProperties, commands_.serverNew, commands_.serverProperties});
    EnableAll(listing, {remote_->MkDirFTPBtn(), commands_.popupMakeDir, commands_.serverMakeDir});
    EnableAll(listing && directory,
              {remote_->RmDirFTPBtn(), commands_.popupRemoveDir, commands_.serverRemoveDir});
    EnableAll(listing && selected, {remote_->Button12(), commands_.popupRename, commands_.serverRename});
    EnableAll(selected, {remote_->Button13(), commands_.popupDelete, commands_.serverDelete});
    EnableAll(listing && selected, {commands_.popupDownload, commands_.serverDownload});
    EnableAll(listing && ftp1_->FtpConnected(), {commands_.changeDirectory, commands_.customCommand});
}

void TForm1::LargeIcons1Click(int tag) {
    // The tag is the number of a PaneView::ViewStyle, so a command that calls this must carry one
    // of its values.
    const auto style = static_cast<PaneView::ViewStyle>(tag);
    remote_->FTPView()->SetViewStyle(style);
    if (!serverListMode_)
        listingStyle_ = style; // the next login lists this way too
}

} // namespace lumo
