// The window's side of a connection: connecting by hand or from an entry, the engine's questions (login
// data, a certificate that did not verify), the log, the error messages, the end of the login and of the
// connection, disconnecting, stopping and raw commands.
//
// Everything a login may need is asked before it starts (the connect dialog, the password of an entry
// that does not save it or has none saved yet), so the engine's questions during the login are answered
// at once from what the window already has. Disconnect and Stop end a login, or any wait the server does
// not end, at once: the window shuts the control connection down and the engine ends the session as if
// the server had closed it.
#include "base/ascii.h"
#include "dialogs/progress_dialog.h"
#include "ftp/log_line_assembler.h"
#include "ftp/reply_text.h"
#include "session/engine_security.h"
#include "session/entry_options.h"
#include "session/progress_log_line.h"
#include "session/remote_name.h"
#include "stores/app_settings.h"
#include "stores/server_list_file.h"
#include "window/command_history.h"
#include "window/ftp_error_message.h"
#include "window/host_and_port.h"
#include "window/local_pane.h"
#include "window/log_view.h"
#include "window/main_window.h"
#include "window/path_bar.h"
#include "window/program_title.h"
#include "window/remote_pane.h"
#include "window/session_status.h"

#include <QAction>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <filesystem>
#include <sys/socket.h>

namespace lumo {

namespace {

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

// Who an entry logs in as, and where, for the log and the questions.
QString AccountText(const ServerEntry& entry) {
    return QObject::tr("%1 on %2").arg(VisibleText(entry.User), VisibleText(entry.Server));
}

// What the engine asks during a login when the window has nothing for it.
QString MissingItemLine(TFtpInfoNeeded need) {
    switch (need) {
    case TFtpInfoNeeded::ftpnHostName:
        return {}; // "No server specified" follows
    case TFtpInfoNeeded::ftpnUserName:
        return QObject::tr("  The server asks for a user name, and none was given");
    case TFtpInfoNeeded::ftpnPassword:
        return QObject::tr("  The server asks for a password, and none was given");
    case TFtpInfoNeeded::ftpnAccount:
        return QObject::tr("  The server asks for an account; give it in the server's properties");
    }
    return {};
}

bool IsLocalFileError(FtpError code) {
    return code == FtpError::ftpeLocalOpen || code == FtpError::ftpeLocalWrite ||
           code == FtpError::ftpeLocalRead;
}

} // namespace

void TForm1::ConnectBtnClick() {
    if (sessionState_ != SessionState::NotConnected || appBusy_.IsSet())
        return;
    if (serverListMode_ && remote_->SelectedRow() >= 0) {
        ConnectFromEntry();
        return;
    }
    // By hand: every field starts from a new entry's defaults, never from the last server used.
    const ServerEntry defaults = NewServerEntry();
    const ConnectionDetails start{{}, ControlPort(defaults.Port), QString::fromStdString(defaults.User), {}};
    SetSessionState(SessionState::LoggingIn, {});
    const std::uint64_t attempt = ++connectAttempt_;
    questions_.AskConnection(start,
                             ForThisWindow([this, attempt](const std::optional<ConnectionDetails>& details) {
                                 if (attempt != connectAttempt_)
                                     return;
                                 if (!details) {
                                     SetSessionState(SessionState::NotConnected, {});
                                     return;
                                 }
                                 ConnectByHand(*details);
                             }));
}

void TForm1::ConnectByHand(const ConnectionDetails& details) {
    const HostAndPort server = SplitHostAndPort(details.host.toStdString(), details.port);
    if (!server.error.empty()) {
        SetSessionState(SessionState::NotConnected, {});
        questions_.ShowMessage(QString::fromLatin1(kProgramTitle), QString::fromStdString(server.error),
                               MessageIcon::Error);
        return;
    }
    const ServerEntry defaults = NewServerEntry();
    TLumoFtp& ftp = *ftp1_;
    ftp.SetFtpServer(server.host);
    ftp.SetFtpPort(server.port);
    const std::string user = details.user.trimmed().isEmpty() ? defaults.User : details.user.toStdString();
    ftp.SetUserName(user);
    // Anonymous servers want a mail address as the password; the default one when none is typed.
    const bool anonymous = EqualIgnoringAsciiCase(user, "anonymous") || EqualIgnoringAsciiCase(user, "ftp");
    ftp.SetUserPassword(details.password.isEmpty() && anonymous ? std::string(DefaultAnonymousEMail)
                                                                : details.password.toStdString());
    ftp.SetUserAccount({});
    ftp.SetInitialDirectory(defaults.InitialDir);
    ftp.SetPassive(defaults.Passive);
    ftp.SetSecurity(EngineSecurity(defaults.Security));
    UseListingAndTransferOptions(defaults, ftp, transfers_);
    UseTrustedFingerprint(server.host, server.port);
    transfers_.ClearPendingTrees();
    sessionEntry_.reset();
    appBusy_.Set();
    StartLogin();
}

void TForm1::ConnectFromEntry() {
    const int row = remote_->SelectedRow();
    if (row < 0 || sessionState_ != SessionState::NotConnected)
        return;
    const int index = FindServerEntry(serverList_, remote_->Items().ItemAt(row).name.CaptionBytes());
    if (index < 0)
        return;
    // A copy: the list may change while the login starts.
    const ServerEntry entry = serverList_[static_cast<std::size_t>(index)];
    ConnectToEntry(entry);
}

void TForm1::ConnectToEntry(const ServerEntry& entry) {
    transfers_.ClearPendingTrees();
    sessionEntry_ = entry;
    TLumoFtp& ftp = *ftp1_;
    ftp.SetFtpServer(entry.Server);
    ftp.SetFtpPort(static_cast<std::uint16_t>(entry.Port & 0xFFFF));
    ftp.SetPassive(entry.Passive);
    ftp.SetSecurity(EngineSecurity(entry.Security));
    UseListingAndTransferOptions(entry, ftp, transfers_);
    UseTrustedFingerprint(entry.Server, ControlPort(entry.Port));
    SetSessionState(SessionState::LoggingIn, entry.Server);
    const std::uint64_t attempt = ++connectAttempt_;
    passwordToSave_.reset();
    if (entry.Anonymous) {
        ftp.SetUserName("anonymous");
        ftp.SetUserAccount({});
        ftp.SetUserPassword(entry.EMail);
        LoginFromEntry(entry);
        return;
    }
    ftp.SetUserName(entry.User);
    ftp.SetUserAccount(entry.Account);
    if (!entry.SavePassword) {
        AskPasswordFor(entry, attempt, false);
    } else if (!entry.Password.empty()) {
        ftp.SetUserPassword(entry.Password); // from a list file written before passwords moved out
        LoginFromEntry(entry);
    } else {
        // The keyring answers later; the pane waits meanwhile. With none saved the user is asked, and the
        // password is saved once the server has taken it.
        BeginPaneBusy();
        passwords_.Read(entry,
                        ForThisWindow([this, attempt, entry](const std::optional<std::string>& password) {
                            if (attempt != connectAttempt_)
                                return;
                            EndPaneBusy();
                            if (!password) {
                                AskPasswordFor(entry, attempt, true);
                                return;
                            }
                            ftp1_->SetUserPassword(*password);
                            LoginFromEntry(entry);
                        }));
    }
}

void TForm1::AskPasswordFor(const ServerEntry& entry, std::uint64_t attempt, bool save) {
    const QString prompt =
        save ? tr("Password for %1 (it is saved once the server takes it):").arg(AccountText(entry))
             : tr("Password:");
    questions_.AskText({tr("Enter password"), prompt, {}, true},
                       ForThisWindow([this, entry, attempt, save](const TextAnswer& answer) {
                           if (attempt != connectAttempt_)
                               return;
                           if (!answer.accepted) {
                               SetSessionState(SessionState::NotConnected, {});
                               return;
                           }
                           const std::string password = answer.text.toStdString();
                           ftp1_->SetUserPassword(password);
                           if (save)
                               passwordToSave_ = PasswordToSave{entry, password, attempt};
                           LoginFromEntry(entry);
                       }));
}

void TForm1::LoginFromEntry(const ServerEntry& entry) {
    ftp1_->SetInitialDirectory(entry.InitialDir);
    if (!entry.LocalDir.empty())
        local_->SetShownDirectory(QByteArray::fromStdString(entry.LocalDir));
    StartLogin();
}

void TForm1::StartLogin() {
    serverReached_ = false;
    SetSessionState(SessionState::LoggingIn, ftp1_->FtpServer());
    BeginPaneBusy();
    // False also while the host name is looked up first; the pane is usable meanwhile.
    const bool connecting = ftp1_->Login();
    if (!connecting)
        EndPaneBusy();
    if (!connecting && !ftp1_->LookupOutstanding()) // refused at once; the error has been reported
        SetSessionState(SessionState::NotConnected, {});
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

void TForm1::KeepTrustedAlways(const std::string& host, std::uint16_t port, const std::string& fingerprint,
                               TrustedCertificates::Replace replace) {
    const TrustedCertificates::Update update =
        trustedCertificates_.TrustAlways(host, port, fingerprint, replace);
    const QString server = ServerText(host, port);
    switch (update.change) {
    case TrustedCertificates::Change::Replaced:
        AppendLogText("  " +
                      tr("TLS: the certificate with the SHA-256 fingerprint %1 is trusted always for %2 "
                         "from now on, in place of the one trusted before (kept in %3)")
                          .arg(VisibleText(fingerprint), server, FileText(trustedCertificates_.File())));
        return;
    case TrustedCertificates::Change::Added:
    case TrustedCertificates::Change::AlreadyTrusted:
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
    switch (sessionState_) {
    case SessionState::NotConnected:
        return;
    case SessionState::Connected:
        // Between operations the server is told; while one waits, QUIT would wait behind it.
        if (ftp1_->FtpConnected() && !ftp1_->Busy() && !appBusy_.IsSet() &&
            ftp1_->State() != TLumoFtp::stRawCommand) {
            remote_->FTPPath()->clear();
            appBusy_.Set();
            SetSessionState(SessionState::Disconnecting, ftp1_->FtpServer());
            ftp1_->Quit();
            return;
        }
        EndSessionNow(tr("  Disconnected while the server was still to answer"));
        return;
    case SessionState::LoggingIn:
        EndSessionNow(tr("  Login stopped"));
        return;
    case SessionState::Disconnecting: // the server does not answer QUIT
        EndSessionNow(tr("  Disconnected without the server's answer to QUIT"));
        return;
    }
}

void TForm1::EndSessionNow(const QString& logLine) {
    AppendLogText(logLine);
    ++connectAttempt_; // a password or a certificate question still open answers nothing now
    passwordToSave_.reset();
    if (ftp1_->FtpConnected() && ftp1_->HasSocket()) {
        // The engine sees the connection end as if the server had closed it, and ends the session its own
        // way (OnFtpQuit); what it reports meanwhile goes to the log, not into messages.
        endingSession_ = true;
        ::shutdown(ftp1_->SocketHandle(), SHUT_RDWR);
        return;
    }
    // Still looking the host up or connecting: nothing has started that the engine would end.
    ftp1_->Close();
    EndPaneBusy();
    appBusy_.Clear();
    SetSessionState(SessionState::NotConnected, {});
}

void TForm1::CustomCommand1Click() {
    // The entry's check mark tells; a click has already flipped it.
    remote_->CommandPanel()->setVisible(commands_.customCommand->isChecked());
    if (remote_->CommandPanel()->isVisible())
        remote_->cbCmd()->setFocus();
}

bool TForm1::cbCmdKeyPress(QKeyEvent* key) {
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
        return false;
    SpeedButton5Click();
    return true;
}

void TForm1::SpeedButton5Click() {
    if (sessionState_ != SessionState::Connected)
        return;
    QComboBox* box = remote_->cbCmd();
    QStringList history;
    for (int i = 0; i < box->count(); ++i)
        history.append(box->itemText(i));
    const QString text = box->currentText();
    if (!text.isEmpty() && (ftp1_->Busy() || ftp1_->State() == TLumoFtp::stRawCommand)) {
        // Its reply would be taken for the running operation's.
        AppendLogText(tr("  Not sent: the server is still to answer; send it again once it has"));
        return;
    }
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

void TForm1::SetSessionState(SessionState state, const std::string& server) {
    sessionState_ = state;
    status_->ShowSession(state, VisibleText(server));
    SetSessionControls(state == SessionState::Connected);
    // A login or a disconnect under way can always be ended.
    const bool underWay = state != SessionState::NotConnected;
    EnableAll(underWay, {button11_, commands_.disconnect, button4_, commands_.stopTransfer});
    EnableAll(state == SessionState::NotConnected, {connectBtn_, commands_.connect});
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
    // A typed command goes to a logged-in server only.
    remote_->cbCmd()->setEnabled(connected);
    remote_->SpeedButton5()->setEnabled(connected);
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
    if (info == FtpInfo::ftpiProgress && ftp.ReceivingListing()) {
        // A line now and then for a long listing, not one per listing line; the last count comes at its end.
        if (listingProgress_.Report(ftp.BytesTransferred()))
            AppendLog(ProgressLogLine({info, addinfo, true, ftp.BytesTransferred()}));
        status_->ShowListing(true);
        return;
    }
    if (info == FtpInfo::ftpiResolving || info == FtpInfo::ftpiConnecting || info == FtpInfo::ftpiConnected)
        serverReached_ = info == FtpInfo::ftpiConnected;
    const std::string line = ProgressLogLine({info, addinfo, ftp.ReceivingListing(), ftp.BytesTransferred()});
    if (!line.empty())
        AppendLog(line);
    if (info == FtpInfo::ftpiSent)
        NoteSentCommand(addinfo);
    if (info == FtpInfo::ftpiProgress && progress_)
        progress_->ShowProgress(ftp.BytesTransferred(), ftp.TransferTime());
    if (info == FtpInfo::ftpiTransferSize) {
        transferSize_ = TransferSizeValue(addinfo);
        if (progress_)
            progress_->AnnounceSize(transferSize_);
    }
}

void TForm1::Ftp1FtpNeedInfo(TLumoFtp*, TFtpInfoNeeded need, std::string& value) {
    // What the login needs was asked before it began; what is still missing the server has to do without.
    value.clear();
    const QString line = MissingItemLine(need);
    if (!line.isEmpty())
        AppendLogText(line);
}

void TForm1::Ftp1FtpError(TLumoFtp*, FtpError code, const std::string& addinfo) {
    // Why TLS or a transfer failed or a certificate was refused stays in the log, fingerprint, warning and
    // checksums included, after the message has gone.
    if ((code == FtpError::ftpeCertificate || code == FtpError::ftpeTls || code == FtpError::ftpeTransfer) &&
        !addinfo.empty() && addinfo != "Error")
        AppendLog("  " + addinfo);
    const std::string reason = IsLocalFileError(code) ? ftp1_->LocalErrorReason() : std::string();
    // Only before the server was reached is a time-out the connection attempt's.
    const std::string message = code == FtpError::ftpeTimeout && serverReached_
                                    ? ReplyTimeOutMessage(addinfo, ftp1_->TimeOutReply())
                                    : FtpErrorMessage(code, addinfo, reason);
    if (IsLocalFileError(code) || (endingSession_ && !message.empty()))
        AppendLog("  " + message);
    // A session the user ended has nothing more to say in a message.
    if (!message.empty() && !endingSession_)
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
    // The connection waits, without a time-out, until the answer comes.
    question.answer = CertificateAnswer::Later;
    const std::uint64_t attempt = connectAttempt_;
    questions_.AskAboutCertificate(
        Untrusted(question),
        ForThisWindow([this, attempt, host = question.host, port = question.port,
                       fingerprint = question.certificate.sha256Fingerprint](CertificateChoice choice) {
            if (attempt != connectAttempt_ || ftp1_->State() != TLumoFtp::stCertificate)
                return;
            if (choice == CertificateChoice::TrustAlways)
                KeepTrustedAlways(host, port, fingerprint);
            ftp1_->AnswerCertificate(choice == CertificateChoice::Refuse ? CertificateAnswer::Refuse
                                                                         : CertificateAnswer::TrustOnce);
        }));
}

void TForm1::Ftp1FtpCertificateChanged(TLumoFtp*, const TLumoFtp::CertificateChange& change) {
    // The session goes on with the new certificate, which verified; whether it replaces the one trusted
    // always is the user's to say, whenever the answer comes (the session may have ended by then).
    const TlsCertificate& now = change.certificate;
    const QString server = ServerText(change.host, change.port);
    const QString text =
        tr("The certificate of %1 has changed; it verifies for the server through a certificate authority, "
           "but another certificate is trusted always for it.\n\n"
           "Trusted until now, SHA-256 fingerprint:\n%2\n\n"
           "Shown now:\nSubject: %3\nIssuer: %4\nValid from %5 to %6\nSHA-256 fingerprint:\n%7\n\n"
           "Trust the new certificate always for this server, in place of the old one?")
            .arg(server, VisibleText(change.trustedFingerprint), VisibleText(now.subject),
                 VisibleText(now.issuer), VisibleText(now.notBefore), VisibleText(now.notAfter),
                 VisibleText(now.sha256Fingerprint));
    questions_.Confirm(
        tr("Certificate changed"), text,
        ForThisWindow([this, host = change.host, port = change.port, server, old = change.trustedFingerprint,
                       fingerprint = now.sha256Fingerprint](bool replace) {
            if (replace) {
                KeepTrustedAlways(host, port, fingerprint, TrustedCertificates::Replace::Yes);
                return;
            }
            AppendLogText("  " +
                          tr("TLS: the certificate with the SHA-256 fingerprint %1 stays the one trusted "
                             "always for %2; the new one is trusted for this connection only")
                              .arg(VisibleText(old), server));
        }));
}

void TForm1::Ftp1LoggedIn(TLumoFtp*) {
    TLumoFtp& ftp = *ftp1_;
    if (!ftp.FtpConnected()) // the session ended before its login was announced
        return;
    SetSessionState(SessionState::Connected, ftp.FtpServer());
    status_->ShowEncryption(ftp.TlsEstablished(), ftp.DataProtected());
    SavePasswordTaken();
    remote_->FTPPathPanel()->show();
    remote_->Panel9()->setText(VisibleText(ftp.FtpServer()));
    deleteChain_.Clear();
    folderWalkStep_ = FolderWalkStep::None;
    folderWalk_.Clear();
    serverListMode_ = false;
    remote_->Items().ClearListing();
    remote_->FTPView()->SetViewStyle(listingStyle_);
    AppendLog("Waiting for directory listing");
    ListRemoteDirectory();
    StartConnectionTransfers();
}

void TForm1::Ftp1FtpReady(TLumoFtp*) {
    ++operationsEnded_;
}

void TForm1::SavePasswordTaken() {
    if (!passwordToSave_ || passwordToSave_->attempt != connectAttempt_) {
        passwordToSave_.reset();
        return;
    }
    const PasswordToSave saved = *passwordToSave_;
    passwordToSave_.reset();
    passwords_.Write(saved.entry, saved.password, ForThisWindow([this, entry = saved.entry](bool inKeyring) {
                         AppendLogText(
                             inKeyring
                                 ? tr("  The password for %1 is saved in the keyring").arg(AccountText(entry))
                                 : tr("  The password for %1 is kept until the program ends: the keyring did "
                                      "not take it")
                                       .arg(AccountText(entry)));
                     }));
}

void TForm1::KeyringUnavailable(const std::string& reason) {
    const QString why = tr("The keyring cannot be reached (%1). Saved passwords are kept only until the "
                           "program ends, and have to be typed again next time.")
                            .arg(QString::fromStdString(reason));
    AppendLogText("  " + why);
    questions_.ShowMessage(QString::fromLatin1(kProgramTitle), why, MessageIcon::Warning);
}

void TForm1::Ftp1FtpQuit(TLumoFtp*) {
    // The engine can announce the end twice; the second time finds the window as the first left it.
    appBusy_.Clear();
    endingSession_ = false;
    passwordToSave_.reset();
    const std::string rest = received_->Flush();
    if (!rest.empty())
        AppendLog(rest);
    if (quitPending_)
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    // What a chain had left to delete or to transfer belongs to the session that ended.
    deleteChain_.Clear();
    folderWalkStep_ = FolderWalkStep::None;
    folderWalk_.Clear();
    listingStopped_ = false;
    listingProgress_.Finish();
    transfers_.ConnectionEnded();
    EndConnectionTransfers();
    listedDirectory_.clear();
    remote_->Filter()->clear();
    ServerListModeOn();
    SetSessionState(SessionState::NotConnected, {});
}

} // namespace lumo
