/*
 * Turns each question into a dialog whose finished signal calls the asker's callback. The asking
 * methods build the dialog, connect it and pass it to PresentDialog, so they return before
 * anything is on screen and the answer comes later from the event loop. Dialogs made for one
 * question delete themselves on closing; one text input form is kept and reused. Each handler has
 * its dialog as context, so it goes with the dialog, and a dialog destroyed unanswered calls
 * nothing back.
 */
#include "dialogs/dialog_questions.h"

#include "dialogs/certificate_dialog.h"
#include "dialogs/connect_dialog.h"
#include "dialogs/dialog_presentation.h"
#include "dialogs/dir_dialog.h"
#include "dialogs/input_form.h"
#include "dialogs/overwrite_dialog.h"
#include "dialogs/server_properties_dialog.h"
#include "session/remote_name.h"

#include <QFontDialog>
#include <QMessageBox>

namespace lumo {

namespace {

// There is no default branch, so compilers can warn when the enum gains an icon; a value outside
// the enum ends at the last return.
QMessageBox::Icon BoxIcon(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::None:
        return QMessageBox::NoIcon;
    case MessageIcon::Information:
        return QMessageBox::Information;
    case MessageIcon::Warning:
        return QMessageBox::Warning;
    case MessageIcon::Error:
        return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

} // namespace

DialogQuestions::DialogQuestions() = default;

DialogQuestions::~DialogQuestions() {
    delete inputForm_.data(); // nothing when the window has taken it along
}

// The old form is deleted first, so attaching again leaves one shared form, owned by the new
// window.
void DialogQuestions::AttachTo(QWidget* window) {
    window_ = window;
    delete inputForm_.data();
    inputForm_ = new TInputForm(window);
}

void DialogQuestions::AskText(const TextQuestion& question, Answered<const TextAnswer&> answered) {
    if (!inputForm_)
        inputForm_ = new TInputForm(window_);
    // A visible form still holds somebody's question, and preparing it again would overwrite what
    // was typed. The second question therefore gets its own form, which is deleted on closing
    // because PresentDialog receives !shared; the shared form is kept.
    const bool shared = !inputForm_->isVisible();
    TInputForm* form = shared ? inputForm_.data() : new TInputForm(window_);
    form->Prepare(question);
    // The shared form is answered once per question: the connection goes with the answer.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(form, &QDialog::finished, form,
                                   [form, connection, answered = std::move(answered)](int result) {
                                       // Disconnected before the callback runs, since the callback
                                       // may ask the next text question on this same form. If it
                                       // stayed connected, this handler would answer that one too.
                                       QObject::disconnect(*connection);
                                       answered({result == QDialog::Accepted, form->InputText()});
                                   });
    PresentDialog(form, !shared);
}

void DialogQuestions::Confirm(const QString& caption, const QString& text, Answered<bool> answered) {
    auto* box =
        new QMessageBox(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, window_);
    // Enter on the untouched box gives the cautious answer.
    box->setDefaultButton(QMessageBox::No);
    // The pressed button is compared because QMessageBox finishes with its own button codes, not
    // with Accepted.
    QObject::connect(box, &QDialog::finished, box, [box, answered = std::move(answered)] {
        answered(box->clickedButton() == box->button(QMessageBox::Yes));
    });
    PresentDialog(box);
}

void DialogQuestions::ShowMessage(const QString& caption, const QString& text, MessageIcon icon,
                                  Answered<> closed) {
    auto* box = new QMessageBox(BoxIcon(icon), caption, text, QMessageBox::Ok, window_);
    // The callback is optional; without one the box just closes.
    if (closed)
        QObject::connect(box, &QDialog::finished, box, [closed = std::move(closed)] { closed(); });
    PresentDialog(box);
}

void DialogQuestions::AskOverwrite(const TransferConflict& conflict,
                                   Answered<const OverwriteAnswer&> answered) {
    // The empty third argument makes TFReWrite use its own AskNewPath for "Save as". The result
    // code is not looked at, because every way of finishing that dialog stores its answer in
    // Choice().
    auto* dialog = new TFReWrite(VisibleText(conflict.path), window_, {}, conflict);
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, answered = std::move(answered)] {
        answered({dialog->Choice(), dialog->TargetPath()});
    });
    PresentDialog(dialog);
}

void DialogQuestions::AskConnection(const ConnectionDetails& start,
                                    Answered<const std::optional<ConnectionDetails>&> answered) {
    auto* dialog = new ConnectDialog(start, window_);
    QObject::connect(
        dialog, &QDialog::finished, dialog, [dialog, answered = std::move(answered)](int result) {
            // Anything but OK, closing the window included, reaches the asker as no value.
            answered(result == QDialog::Accepted ? std::optional(dialog->Details()) : std::nullopt);
        });
    PresentDialog(dialog);
}

void DialogQuestions::EditServerEntry(const ServerEntry& entry,
                                      Answered<const std::optional<ServerEntry>&> answered) {
    // The directory choice opens over the properties, which are modal themselves.
    auto properties = std::make_shared<QPointer<QWidget>>();
    // The callback has to be passed in before the dialog it needs as parent exists. It therefore
    // shares a pointer that is filled right after construction and read only when a directory is
    // asked for.
    auto* dialog = new TFFtpBase(
        entry,
        [properties](const QString& start, std::function<void(const QString&)> chosen) {
            OpenLocalDirChoice(start, properties->data(), std::move(chosen));
        },
        window_);
    *properties = dialog;
    QObject::connect(
        dialog, &QDialog::finished, dialog, [dialog, answered = std::move(answered)](int result) {
            answered(result == QDialog::Accepted ? std::optional(dialog->EditedEntry()) : std::nullopt);
        });
    PresentDialog(dialog);
}

void DialogQuestions::AskAboutCertificate(const UntrustedCertificate& certificate,
                                          Answered<CertificateChoice> answered) {
    auto* dialog = new CertificateDialog(certificate, window_);
    // Refuse unless a trust button was pressed.
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [dialog, answered = std::move(answered)] { answered(dialog->Choice()); });
    PresentDialog(dialog);
}

void DialogQuestions::ChooseFont(const QFont& current, Answered<const std::optional<QFont>&> answered) {
    auto* dialog = new QFontDialog(current, window_);
    QObject::connect(
        dialog, &QDialog::finished, dialog, [dialog, answered = std::move(answered)](int result) {
            // selectedFont() is meant for an accepted dialog, so it is read only then.
            answered(result == QDialog::Accepted ? std::optional(dialog->selectedFont()) : std::nullopt);
        });
    PresentDialog(dialog);
}

} // namespace lumo
