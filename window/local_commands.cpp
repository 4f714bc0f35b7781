// The local pane's commands: navigation, view and run, rename, delete, make and remove directory, the view
// styles, and the enabled state of the pane's commands.
//
// Entries are addressed by the file system's bytes through local_file_ops, which never replaces, never
// follows a link to delete its target and never removes content; what it refuses is said in the log.
// Names are taken before a question is asked: a download may refill the list while it is open.
#include "dialogs/text_viewer.h"
#include "session/remote_name.h"
#include "window/local_pane.h"
#include "window/log_view.h"
#include "window/main_window.h"
#include "window/pane_view.h"
#include "window/program_title.h"

#include <QAction>
#include <QActionGroup>
#include <QFile>
#include <QPushButton>

namespace lumo {

namespace {

// For display only, in questions and log lines. File operations must keep using the original
// bytes, because the visible text may not lead back to them.
QString Shown(const QByteArray& bytes) {
    return VisibleText(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

} // namespace

void TForm1::LogLocalRefusal(const QString& what, const LocalOutcome& outcome) {
    AppendLogText(what + ": " + outcome.ErrorText());
}

// A double click opens directories only; on a file, or with a negative row for no selection, it
// does nothing.
void TForm1::lvLocDblClick() {
    const int row = local_->SelectedRow();
    if (row >= 0 && local_->Items().IsDirectory(row))
        local_->SetShownDirectory(local_->Items().PathOf(row));
}

// The root has no parent, so the command stops there.
void TForm1::SpeedButton4Click() {
    if (local_->ShownDirectory() != "/")
        local_->SetShownDirectory(local_->ParentDirectory());
}

void TForm1::Button6Click() {
    const int row = local_->SelectedRow();
    if (row < 0)
        return;
    QString error;
    // A null viewer means that the file could not be shown, and the error text then holds the
    // reason for the log.
    if (TextViewer::ShowFile(this, local_->Items().PathOf(row), error) == nullptr)
        AppendLogText(error);
}

void TForm1::Button7Click() {
    const int row = local_->SelectedRow();
    if (row < 0)
        return;
    // The launcher's message is logged whatever the outcome, so the user sees a line for each run.
    // The name is passed as bytes, apart from the directory.
    AppendLogText(runLauncher_.Run(local_->ShownDirectory(), local_->Items().ItemAt(row).name).message);
}

void TForm1::Button8Click() {
    const int row = local_->SelectedRow();
    if (row < 0)
        return;
    const QByteArray directory = local_->ShownDirectory();
    const QByteArray name = local_->Items().ItemAt(row).name;
    const QString caption = local_->Items().ItemAt(row).caption;
    // The question works on the caption, the rename on the stored bytes of the old name. So the
    // caption only serves to prefill the answer, to detect an unchanged one and to word the log
    // line.
    questions_.AskText({tr("Rename"), tr("Enter new name:"), caption, false},
                       ForThisWindow([this, directory, name, caption](const TextAnswer& answer) {
                           if (!answer.accepted || answer.text == caption)
                               return;
                           // Only the name part: the entry stays in its directory.
                           const QByteArray newName = NamePartOfEntered(answer.text);
                           const LocalOutcome outcome = RenameInDirectory(directory, name, newName);
                           if (!outcome.Ok())
                               LogLocalRefusal(tr("Cannot rename %1 to %2").arg(caption, Shown(newName)),
                                               outcome);
                           // The list is refilled after a refusal too, since the entry may have
                           // changed or vanished on disk in the meantime.
                           local_->FillLocalList();
                       }));
}

// Deletes the selected files after one question for all of them. The full paths are collected
// first, so the answer acts on what was selected when the question was asked, even if row numbers
// have shifted since.
void TForm1::Button9Click() {
    const QList<int> rows = local_->SelectedRows();
    if (rows.isEmpty())
        return;
    const LocalDirModel& items = local_->Items();
    QStringList shown;
    QList<QByteArray> files;
    for (const int row : rows) {
        // Directories in a mixed selection are left out of both the question and the work: with
        // "a.txt", "docs" and "b.txt" selected, the question lists "a.txt,b.txt".
        if (!items.IsDirectory(row)) {
            shown.push_back(items.ItemAt(row).caption);
            files.push_back(items.PathOf(row));
        }
    }
    const QString listed = rows.size() == 1 ? items.ItemAt(rows.front()).caption : shown.join(u',');
    questions_.Confirm(tr("Confirm"), tr("Are you sure you want to delete :") + listed + " ?",
                       ForThisWindow([this, files](bool yes) {
                           if (!yes)
                               return;
                           // Directories are never deleted here; a link is removed itself, never what it
                           // points to.
                           for (const QByteArray& path : files) {
                               const LocalOutcome outcome = DeleteLocalFile(path);
                               // A refusal is logged and the loop goes on, so one file that cannot
                               // be deleted does not hold up the rest.
                               if (!outcome.Ok())
                                   LogLocalRefusal(tr("Cannot delete %1").arg(Shown(path)), outcome);
                           }
                           local_->FillLocalList();
                       }));
}

void TForm1::Button2Click() {
    const QByteArray directory = local_->ShownDirectory();
    questions_.AskText({tr("Create Directory"), tr("Enter new directory name:"), {}, false},
                       ForThisWindow([this, directory](const TextAnswer& answer) {
                           if (!answer.accepted)
                               return;
                           // The typed text becomes bytes in the file system's encoding before it
                           // is joined to the directory shown when the question was asked, not the
                           // one shown when it is answered.
                           const QByteArray path = JoinNativePath(directory, QFile::encodeName(answer.text));
                           const LocalOutcome outcome = MakeLocalDirectory(path);
                           if (!outcome.Ok()) {
                               // Unlike a refused rename or delete, this failure opens a message
                               // box with the system's error number, and the pane stays where it
                               // was.
                               questions_.ShowMessage(
                                   QString::fromLatin1(kProgramTitle),
                                   tr("I/O error %1: %2").arg(outcome.error).arg(outcome.ErrorText()),
                                   MessageIcon::Error);
                               return;
                           }
                           local_->SetShownDirectory(path);
                       }));
}

// Removes the selected directory or, when the selection is no directory, the one being shown,
// provided that DirectoryLineBelowFirst allows it. The target is fixed before the question, so the
// path confirmed is the path removed.
void TForm1::Button3Click() {
    const int row = local_->SelectedRow();
    QByteArray target;
    if (row >= 0 && local_->Items().IsDirectory(row))
        target = local_->Items().PathOf(row);
    else if (local_->DirectoryLineBelowFirst())
        target = local_->ShownDirectory();
    else
        return;
    questions_.Confirm(tr("Confirm"), tr("Are you sure you want to remove ") + Shown(target) + " ?",
                       ForThisWindow([this, target](bool yes) {
                           if (!yes)
                               return;
                           // Never inside the directory that goes.
                           const qsizetype slash = target.lastIndexOf('/');
                           // The pane moves to the parent before the removal: "/home/a" has its
                           // last slash at 5 and gives "/home", while "/a" has it at 0 and gives
                           // "/". After a refusal the pane stays at the parent.
                           local_->SetShownDirectory(slash <= 0 ? QByteArray("/") : target.left(slash));
                           const LocalOutcome outcome = RemoveLocalDirectory(target);
                           if (!outcome.Ok()) {
                               LogLocalRefusal(tr("Cannot remove directory %1").arg(Shown(target)), outcome);
                               questions_.ShowMessage(tr("Attention"), tr("Cannot remove directory"),
                                                      MessageIcon::Information);
                               return;
                           }
                           // The parent was listed while the directory still existed, so it has to
                           // be read again for the entry to disappear.
                           local_->FillLocalList();
                       }));
}

void TForm1::dlbxClick() {
    UpdateLocalCommands();
}

void TForm1::pupLocPopup() {
    UpdateLocalCommands();
}

void TForm1::lvLocChange() {
    UpdateLocalCommands();
}

// Sets buttons, main menu and popup menu together from the image of the selection, so the three
// cannot disagree. It runs on a change in the list, on a click in the directory box and again just
// before the popup opens.
void TForm1::UpdateLocalCommands() {
    const int image = local_->SelectedImage();
    const bool file = image == kFileImage;
    const bool directory = image == kDirectoryImage;
    const Commands::LocalEntries& menu = commands_.localMenu;
    const Commands::LocalEntries& popup = commands_.localPopup;
    EnableAll(file, {local_->Button6(), local_->Button7(), local_->Button9(), popup.viewFile,
                     popup.renameFile, popup.deleteFile, menu.viewFile, menu.deleteFile, menu.renameFile});
    // A negative image lets the shown directory be the target, matching the second choice in
    // Button3Click. A selected file turns the command off.
    EnableAll(directory || (image < 0 && local_->DirectoryLineBelowFirst()),
              {local_->Button3(), popup.removeDir, menu.removeDir});
    // Upload and showing in the folder work for files and directories alike, so any image that is
    // not negative will do.
    EnableAll(image >= 0, {commands_.localPopupUpload, commands_.localPopupShowInFolder});
}

// The tag serves both as the view style's value and as the index of its menu action, so the
// actions must stay in the order of PaneView::ViewStyle and the tag must lie within the list.
void TForm1::MenuItem11Click(int tag) {
    local_->lvLoc()->SetViewStyle(static_cast<PaneView::ViewStyle>(tag));
    commands_.localPopupStyles->actions()[tag]->setChecked(true);
}

} // namespace lumo
