// The window's side of a connection: connecting by hand or from an entry, answering the engine's questions,
// the log, the error messages, the end of the login and of the connection, and raw commands.
#include "dialogs/progress_dialog.h"
#include "ftp/log_line_assembler.h"
#include "ftp/reply_text.h"
#include "session/remote_name.h"
#include "stores/server_list_file.h"
#include "window/command_history.h"
#include "window/ftp_error_message.h"
#include "window/local_pane.h"
#include "window/log_view.h"
#include "window/main_window.h"
#include "window/path_bar.h"
#include "window/program_title.h"
#include "window/progress_log_line.h"
#include "window/remote_pane.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

namespace lumo {

namespace {

const char* NeededItemWord(TFtpInfoNeeded need) {
    switch (need) {
    case TFtpInfoNeeded::ftpnHostName:
        return "Hostname";
    case TFtpInfoNeeded::ftpnUserName:
        return "User ID";
    case TFtpInfoNeeded::ftpnPassword:
        return "Password";
    case TFtpInfoNeeded::ftpnAccount:
        return "Account";
    }
    return "Hostname";
}

} // namespace

void TForm1::ConnectBtnClick() {
    if (ftp1_->FtpConnected() || appBusy_.IsSet())
        return;
    if (serverListMode_ && remote_->SelectedRow() >= 0) {
        ConnectFromEntry();
        return;
    }
    // By hand: the engine asks for the host name and whatever the server wants. Port and initial directory
    // keep what they had.
    TLumoFtp& ftp = *ftp1_;
    ftp.SetFtpServer({});
    ftp.SetUserName({});
    ftp.SetUserPassword({});
    ftp.SetUserAccount({});
    appBusy_.Set();
    ftp.Login();
}

void TForm1::ConnectFromEntry() {
    const int row = remote_->SelectedRow();
    if (row < 0)
        return;
    const int index = FindServerEntry(serverList_, remote_->Items().ItemAt(row).name.CaptionBytes());
    if (index < 0)
        return;
    const ServerEntry entry = serverList_[static_cast<std::size_t>(index)];
    transfers_.ClearPendingTrees();
    TLumoFtp& ftp = *ftp1_;
    ftp.SetFtpServer(entry.Server);
    ftp.SetFtpPort(static_cast<std::uint16_t>(entry.Port & 0xFFFF));
    const std::uint64_t attempt = ++connectAttempt_;
    if (entry.Anonymous) {
        ftp.SetUserName("anonymous");
        ftp.SetUserAccount({});
        ftp.SetUserPassword(entry.EMail);
    } else {
        ftp.SetUserName(entry.User);
        ftp.SetUserAccount(entry.Account);
        if (!entry.SavePassword) {
            const TextAnswer answer = questions_.AskText({tr("Enter password"), tr("Password:"), {}, true});
            if (!answer.accepted)
                return;
            ftp.SetUserPassword(answer.text.toStdString());
        } else if (!entry.Password.empty()) {
            ftp.SetUserPassword(entry.Password); // from a list file written before passwords moved out
        } else {
            // The keyring answers later; the pane waits meanwhile. With none saved the engine asks.
            BeginPaneBusy();
            QPointer<TForm1> window(this);
            passwords_.Read(entry, [window, attempt, entry](std::optional<std::string> password) {
                if (!window || window->connectAttempt_ != attempt)
                    return;
                window->ftp1_->SetUserPassword(password.value_or(std::string()));
                window->LoginFromEntry(entry);
            });
            return;
        }
    }
    LoginFromEntry(entry);
}

void TForm1::LoginFromEntry(const ServerEntry& entry) {
    ftp1_->SetInitialDirectory(entry.InitialDir);
    if (!entry.LocalDir.empty())
        local_->SetShownDirectory(QByteArray::fromStdString(entry.LocalDir));
    BeginPaneBusy();
    QCoreApplication::processEvents();
    // False also while the host name is looked up first; the pane is usable meanwhile.
    if (!ftp1_->Login())
        EndPaneBusy();
}

void TForm1::Button11Click() {
    if (!ftp1_->FtpConnected() || appBusy_.IsSet())
        return;
    remote_->FTPPath()->clear();
    appBusy_.Set();
    ftp1_->Quit();
}

void TForm1::CustomCommand1Click() {
    // The entry's check mark tells; a click has already flipped it.
    remote_->CommandPanel()->setVisible(commands_.customCommand->isChecked());
}

bool TForm1::cbCmdKeyPress(QKeyEvent* key) {
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return false;
    SpeedButton5Click();
    return true;
}

void TForm1::SpeedButton5Click() {
    QComboBox* box = remote_->cbCmd();
    QStringList history;
    for (int i = 0; i < box->count(); ++i)
        history.append(box->itemText(i));
    const QString text = box->currentText();
    const CommandToSend command = TakeCommand(history, box->currentIndex(), text);
    if (command.historyIndex < 0)
        return;
    if (command.appended)
        box->addItem(text);
    box->setCurrentIndex(command.historyIndex);
    const QString line = box->itemText(command.historyIndex);
    if (!line.isEmpty())
        ftp1_->SendCommand(line.toStdString());
}

void TForm1::SetSessionControls(bool connected) {
    for (QWidget* control :
         {static_cast<QWidget*>(remote_->MkDirFTPBtn()), static_cast<QWidget*>(remote_->RmDirFTPBtn()),
          static_cast<QWidget*>(remote_->Button12()), static_cast<QWidget*>(button4_),
          static_cast<QWidget*>(button11_)})
        control->setEnabled(connected);
    for (QAction* action :
         {commands_.popupMakeDir, commands_.popupRemoveDir, commands_.popupRename, commands_.disconnect,
          commands_.stopTransfer, commands_.serverMakeDir, commands_.serverRemoveDir, commands_.serverRename})
        action->setEnabled(connected);
    for (QWidget* control : {static_cast<QWidget*>(remote_->Button1()),
                             static_cast<QWidget*>(remote_->Button17()), static_cast<QWidget*>(connectBtn_)})
        control->setEnabled(!connected);
    for (QAction* action : {commands_.popupNewServer, commands_.popupProperties, commands_.connect,
                            commands_.serverNew, commands_.serverProperties})
        action->setEnabled(!connected);
    setWindowTitle(connected ? QString::fromLatin1(kProgramTitle) + " - " +
                                   QString::fromStdString(ftp1_->FtpServer())
                             : QString::fromLatin1(kProgramTitle));
}

void TForm1::LoadServerList() {
    const ServerListLoad load = lumo::LoadServerList(serverListLocation_);
    if (!load.ok) {
        questions_.ShowMessage(QString::fromLatin1(kProgramTitle), QString::fromStdString(load.error),
                               MessageIcon::Error);
        return;
    }
    serverList_ = load.entries;
    remote_->Items().ShowServers(serverList_);
}

void TForm1::ServerListModeOn() {
    serverListMode_ = true;
    remote_->Panel9()->setText(tr("FTP Servers"));
    remote_->FTPPathPanel()->hide();
    EndPaneBusy();
    LoadServerList();
    remote_->FTPView()->SetViewStyle(PaneView::ViewStyle::List);
}

void TForm1::AppendLog(const std::string& line) {
    log_->AppendLine(VisibleText(line));
}

void TForm1::AppendLogText(const QString& line) {
    log_->AppendLine(line);
}

void TForm1::Ftp1FtpInfo(TLumoFtp*, FtpInfo info, const std::string& addinfo) {
    TLumoFtp& ftp = *ftp1_;
    if (info == FtpInfo::ftpiReceived) {
        // Control text comes as it arrives: several lines, or half of one.
        for (const std::string& line : received_->Append(addinfo))
            AppendLog(line);
        return;
    }
    const std::string line = ProgressLogLine({info, addinfo, ftp.ReceivingListing(), ftp.BytesTransferred()});
    if (!line.empty())
        AppendLog(line);
    if (info == FtpInfo::ftpiProgress && progress_ && !ftp.ReceivingListing())
        progress_->ShowProgress(ftp.BytesTransferred(), ftp.TransferTime());
    if (info == FtpInfo::ftpiTransferSize) {
        transferSize_ = TransferSizeValue(addinfo);
        if (progress_)
            progress_->StartFile(ftp.LocalFile(), transferSize_, transfers_.Sending());
    }
}

void TForm1::Ftp1FtpNeedInfo(TLumoFtp*, TFtpInfoNeeded need, std::string& value) {
    const QString word = QString::fromLatin1(NeededItemWord(need));
    const TextAnswer answer = questions_.AskText(
        {word, tr("Enter the ") + word.toLower() + ".", {}, need == TFtpInfoNeeded::ftpnPassword});
    // Cancel answers nothing, not what was typed before it.
    value = answer.accepted ? answer.text.toStdString() : std::string();
}

void TForm1::Ftp1FtpError(TLumoFtp*, FtpError code, const std::string& addinfo) {
    const std::string message = FtpErrorMessage(code, addinfo);
    if (!message.empty())
        questions_.ShowMessage(QString::fromLatin1(kProgramTitle), QString::fromStdString(message),
                               MessageIcon::None);
    appBusy_.Clear();
}

void TForm1::Ftp1LoggedIn(TLumoFtp*) {
    TLumoFtp& ftp = *ftp1_;
    remote_->FTPPathPanel()->show();
    remote_->Panel9()->setText(VisibleText(ftp.FtpServer()));
    deleteChain_.Clear();
    serverListMode_ = false;
    remote_->Items().ClearListing();
    remote_->FTPView()->SetViewStyle(PaneView::ViewStyle::Details);
    AppendLog("Waiting for directory listing");
    ftp.ListDirectory();
    SetSessionControls(true);
}

void TForm1::Ftp1FtpQuit(TLumoFtp*) {
    // The engine can announce the end twice; the second time finds the window as the first left it.
    appBusy_.Clear();
    const std::string rest = received_->Flush();
    if (!rest.empty())
        AppendLog(rest);
    if (quitPending_)
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    // What a chain had left to delete or to transfer belongs to the session that ended.
    deleteChain_.Clear();
    transfers_.ConnectionEnded();
    ServerListModeOn();
    SetSessionControls(false);
}

} // namespace lumo
