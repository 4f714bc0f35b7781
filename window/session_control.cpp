// The window's side of a connection: connecting by hand or from an entry, answering the engine's questions
// (login data, a certificate that did not verify), the log, the error messages, the end of the login and of
// the connection, and raw commands.
#include "dialogs/progress_dialog.h"
#include "ftp/log_line_assembler.h"
#include "ftp/reply_text.h"
#include "session/engine_security.h"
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
#include <filesystem>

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

// The default port as Login makes it, so that a certificate trusted for a server is found again.
constexpr std::uint16_t kDefaultControlPort = 21;

std::uint16_t ControlPort(std::int32_t entryPort) {
    const auto port = static_cast<std::uint16_t>(entryPort & 0xFFFF);
    return port == 0 ? kDefaultControlPort : port;
}

UntrustedCertificate Untrusted(const TLumoFtp::CertificateQuestion& question) {
    const TlsCertificate& certificate = question.certificate;
    return {VisibleText(question.host),        question.port,
            VisibleText(certificate.problem),  VisibleText(certificate.subject),
            VisibleText(certificate.issuer),   VisibleText(certificate.notBefore),
            VisibleText(certificate.notAfter), VisibleText(certificate.sha256Fingerprint)};
}

QString ServerText(const std::string& host, std::uint16_t port) {
    return QObject::tr("%1 port %2").arg(VisibleText(host)).arg(port);
}

QString FileText(const std::filesystem::path& file) {
    return VisibleText(file.string());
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
    // As a new entry would connect; the trusted certificate is looked up once the host name is known.
    const ServerEntry defaults = NewServerEntry();
    ftp.SetPassive(defaults.Passive);
    ftp.SetSecurity(EngineSecurity(defaults.Security));
    ftp.SetTrustedFingerprint({});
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
    ftp.SetPassive(entry.Passive);
    ftp.SetSecurity(EngineSecurity(entry.Security));
    UseTrustedFingerprint(entry.Server, ControlPort(entry.Port));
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
            passwords_.Read(entry, [window, attempt, entry](const std::optional<std::string>& password) {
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

void TForm1::UseTrustedFingerprint(const std::string& host, std::uint16_t port) {
    TLumoFtp& ftp = *ftp1_;
    ftp.SetTrustedFingerprint({});
    if (ftp.Security() == FtpSecurity::None)
        return;
    const TrustedCertificates::Lookup lookup = trustedCertificates_.TrustedFingerprint(host, port);
    if (!lookup.ok) {
        // The question comes as for a server never trusted; its fingerprint is shown there.
        AppendLogText("  " + tr("The certificates trusted always could not be read: %1")
                                 .arg(QString::fromStdString(lookup.error)));
        return;
    }
    ftp.SetTrustedFingerprint(lookup.fingerprint.value_or(std::string()));
}

void TForm1::KeepTrustedAlways(const std::string& host, std::uint16_t port, const std::string& fingerprint) {
    const TrustedCertificates::Update update = trustedCertificates_.TrustAlways(host, port, fingerprint);
    const QString server = ServerText(host, port);
    switch (update.change) {
    case TrustedCertificates::Change::Added:
    case TrustedCertificates::Change::AlreadyTrusted:
    case TrustedCertificates::Change::Replaced:
        AppendLogText("  " +
                      tr("TLS: the certificate with the SHA-256 fingerprint %1 is trusted always for %2 "
                         "from now on (kept in %3)")
                          .arg(VisibleText(fingerprint), server, FileText(trustedCertificates_.File())));
        return;
    case TrustedCertificates::Change::KeptOther:
        // Trusted meanwhile by another copy of the program: neither replaced in passing nor lost.
        AppendLogText("  " + tr("TLS: another certificate is trusted always for %1 (in %2); this one is "
                                "trusted for this connection only")
                                 .arg(server, FileText(trustedCertificates_.File())));
        return;
    case TrustedCertificates::Change::Failed:
        break;
    }
    const QString why =
        tr("The certificate could not be kept as trusted: %1").arg(QString::fromStdString(update.error));
    AppendLogText("  " + why);
    questions_.ShowMessage(QString::fromLatin1(kProgramTitle),
                           why + "\n\n" + tr("It is trusted for this connection only."),
                           MessageIcon::Warning);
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
    // A connect by hand learns its server only now, before any TLS.
    if (need == TFtpInfoNeeded::ftpnHostName && !value.empty())
        UseTrustedFingerprint(value, ControlPort(ftp1_->FtpPort()));
}

void TForm1::Ftp1FtpError(TLumoFtp*, FtpError code, const std::string& addinfo) {
    // Why TLS failed or a certificate was refused stays in the log, fingerprint and warning included, after
    // the message has gone.
    if ((code == FtpError::ftpeCertificate || code == FtpError::ftpeTls) && !addinfo.empty())
        AppendLog("  " + addinfo);
    const std::string message = FtpErrorMessage(code, addinfo);
    if (!message.empty())
        questions_.ShowMessage(QString::fromLatin1(kProgramTitle), QString::fromStdString(message),
                               MessageIcon::None);
    appBusy_.Clear();
}

void TForm1::Ftp1FtpCertificate(TLumoFtp*, TLumoFtp::CertificateQuestion& question) {
    question.answer = CertificateAnswer::Refuse;
    if (!question.trustedFingerprint.empty()) {
        // Not the certificate trusted always for this server: refused without a question, and the engine's
        // warning follows as the error. Trusting the new one stays the user's decision, made outside a login.
        AppendLogText(
            "  " + tr("TLS: the certificate trusted always for %1 is kept in %2; remove the "
                      "server's line there only if the server's owner confirms the new certificate")
                       .arg(ServerText(question.host, question.port), FileText(trustedCertificates_.File())));
        return;
    }
    switch (questions_.AskAboutCertificate(Untrusted(question))) {
    case CertificateChoice::Refuse:
        return;
    case CertificateChoice::TrustAlways:
        KeepTrustedAlways(question.host, question.port, question.certificate.sha256Fingerprint);
        break;
    case CertificateChoice::TrustOnce:
        break;
    }
    question.answer = CertificateAnswer::TrustOnce;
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
