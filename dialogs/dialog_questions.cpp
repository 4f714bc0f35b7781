#include "dialogs/dialog_questions.h"

#include "dialogs/certificate_dialog.h"
#include "dialogs/dir_dialog.h"
#include "dialogs/input_form.h"
#include "dialogs/overwrite_dialog.h"
#include "dialogs/server_properties_dialog.h"

#include <QFontDialog>
#include <QMessageBox>

namespace lumo {

DialogQuestions::DialogQuestions() = default;

DialogQuestions::~DialogQuestions() {
    delete inputForm_.data(); // nothing when the window has taken it along
}

void DialogQuestions::AttachTo(QWidget* window) {
    window_ = window;
    delete inputForm_.data();
    inputForm_ = new TInputForm(window);
}

TextAnswer DialogQuestions::AskText(const TextQuestion& question) {
    if (!inputForm_)
        inputForm_ = new TInputForm(window_);
    inputForm_->Prepare(question);
    const bool accepted = inputForm_->exec() == QDialog::Accepted;
    return {accepted, inputForm_->InputText()};
}

bool DialogQuestions::Confirm(const QString& caption, const QString& text) {
    return QMessageBox::question(window_, caption, text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

void DialogQuestions::ShowMessage(const QString& caption, const QString& text, MessageIcon icon) {
    QMessageBox::Icon shown = QMessageBox::NoIcon;
    switch (icon) {
    case MessageIcon::None:
        break;
    case MessageIcon::Information:
        shown = QMessageBox::Information;
        break;
    case MessageIcon::Warning:
        shown = QMessageBox::Warning;
        break;
    case MessageIcon::Error:
        shown = QMessageBox::Critical;
        break;
    }
    QMessageBox box(shown, caption, text, QMessageBox::Ok, window_);
    box.exec();
}

TOverwriteChoice DialogQuestions::AskOverwrite(const TransferConflict& conflict, QString& path) {
    return lumo::AskOverwrite(conflict, path, window_);
}

bool DialogQuestions::EditServerEntry(ServerEntry& entry) {
    return lumo::EditServerEntry(entry, window_);
}

bool DialogQuestions::ChooseLocalDir(QString& directory) {
    return lumo::ChooseLocalDir(directory, window_);
}

CertificateChoice DialogQuestions::AskAboutCertificate(const UntrustedCertificate& certificate) {
    return lumo::AskAboutCertificate(certificate, window_);
}

std::optional<QFont> DialogQuestions::ChooseFont(const QFont& current) {
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, current, window_);
    if (!ok)
        return std::nullopt;
    return chosen;
}

} // namespace lumo
