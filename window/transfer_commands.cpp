// Transfers between the panes, the progress window and stopping a transfer. The transfer sets themselves
// (the arrows, the menu entries, drag and drop and the completion events) are still to come.
#include "dialogs/progress_dialog.h"
#include "window/main_window.h"

namespace lumo {

void TForm1::SpeedButton1Click() {}

void TForm1::SpeedButton2Click() {}

void TForm1::Button4Click() {
    ftp1_->Abort();
    appBusy_.Clear();
}

void TForm1::AbortTransfer() {
    ftp1_->Abort();
}

void TForm1::OpenProgress() {
    if (!progress_) {
        progress_ = new TProgress(this);
        progress_->OnCancel = [this] { AbortTransfer(); };
    }
    progress_->show();
}

void TForm1::CloseProgress() {
    // Called from the engine's completion events: the window goes once they have returned.
    if (progress_) {
        progress_->hide();
        progress_->deleteLater();
        progress_ = nullptr;
    }
    appBusy_.Clear();
}

void TForm1::Ftp1FileReceived(TLumoFtp*) {}

void TForm1::Ftp1FileStored(TLumoFtp*) {}

} // namespace lumo
