// The remote pane's commands and the engine's completion events for them. Listings fill the pane; the
// commands that change the server, the delete chains and the server-list commands are still to come.
#include "ftp/listing_parser.h"
#include "window/log_view.h"
#include "window/main_window.h"
#include "window/remote_pane.h"

#include <QComboBox>

namespace lumo {

void TForm1::Ftp1ListingDone(TLumoFtp*) {
    TLumoFtp& ftp = *ftp1_;
    std::vector<TListingEntry> entries;
    entries.reserve(ftp.ListingLines().size());
    ListingParser parser; // this pass's own
    TListingEntry entry;
    for (const std::string& line : ftp.ListingLines()) {
        if (parser.ParseListingLine(ftp.ServerType(), line, entry))
            entries.push_back(entry);
    }
    remote_->ShowListing(entries);
    remote_->ShowPath(QString::fromStdString(ftp.FtpServer()), ftp.InitialDirectory());
    EndPaneBusy();
    appBusy_.Clear();
}

void TForm1::FTPPathChange(int) {}

void TForm1::FTPViewDblClick() {
    if (serverListMode_) {
        if (!remote_->SelectedCaption().isEmpty())
            ConnectFromEntry();
        return;
    }
    if (paneBusy_ || remote_->SelectedImage() != kDirectoryImage)
        return;
    BeginPaneBusy();
    AppendLog("Changing directory");
    ftp1_->ChangeDirectory(remote_->SelectedCaption().toStdString());
}

void TForm1::FTPOneLevelUpClick() {
    const int selected = remote_->FTPPath()->currentIndex();
    if (selected <= 0 || ftp1_->Busy())
        return;
    BeginPaneBusy();
    AppendLog("Changing directory");
    ftp1_->ChangeDirectory("..");
}

void TForm1::ChandDirect1Click() {}

void TForm1::Ftp1DirectoryChanged(TLumoFtp*) {
    AppendLog("Waiting for directory listing");
    ftp1_->ListDirectory();
}

void TForm1::Ftp1DirectoryCreated(TLumoFtp*) {
    ftp1_->ListDirectory();
    AppendLog("  Waiting for directory listing");
}

void TForm1::Ftp1DirectoryDeleted(TLumoFtp*) {
    AppendLog("  Waiting for directory listing");
    ftp1_->ListDirectory();
}

void TForm1::Ftp1FileDeleted(TLumoFtp*) {
    ftp1_->ListDirectory();
    AppendLog("  Waiting for directory listing");
}

void TForm1::NeedNewFTPListing(TLumoFtp*) {
    ftp1_->ListDirectory();
}

void TForm1::MkDirFTPBtnClick() {}

void TForm1::RmDirFTPBtnClick() {}

void TForm1::Button12Click() {}

void TForm1::Delete1Click() {}

void TForm1::Server1Click() {}

void TForm1::Button17Click() {}

void TForm1::FTPViewChange() {}

void TForm1::LargeIcons1Click(int) {}

} // namespace lumo
