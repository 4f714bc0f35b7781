// The program's answers to the window's questions: each one through its dialog, opened as PresentDialog
// says (after the asking action has returned, modal over the window, above every other window of the
// program), its answer handed to the asker's callback when the dialog closes.
#pragma once

#include "dialogs/user_questions.h"

#include <QPointer>

class QWidget;

namespace lumo {

class TInputForm;

class DialogQuestions : public UserQuestions {
public:
    DialogQuestions();
    ~DialogQuestions() override;

    // The window the dialogs belong to; makes the input dialog that text questions reuse.
    void AttachTo(QWidget* window);

    void AskText(const TextQuestion& question, Answered<const TextAnswer&> answered) override;
    void Confirm(const QString& caption, const QString& text, Answered<bool> answered) override;
    void ShowMessage(const QString& caption, const QString& text, MessageIcon icon,
                     Answered<> closed = {}) override;
    void AskOverwrite(const TransferConflict& conflict, Answered<const OverwriteAnswer&> answered) override;
    void AskConnection(const ConnectionDetails& start,
                       Answered<const std::optional<ConnectionDetails>&> answered) override;
    void EditServerEntry(const ServerEntry& entry,
                         Answered<const std::optional<ServerEntry>&> answered) override;
    void AskAboutCertificate(const UntrustedCertificate& certificate,
                             Answered<CertificateChoice> answered) override;
    void ChooseFont(const QFont& current, Answered<const std::optional<QFont>&> answered) override;

private:
    QPointer<QWidget> window_;
    // A child of the window, which may go first (the program's main makes the window after this object).
    // A second text question while it is open gets an input dialog of its own.
    QPointer<TInputForm> inputForm_;
};

} // namespace lumo
