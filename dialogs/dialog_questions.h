// The program's answers to the window's questions: each one through its dialog, modal over the window.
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

    // The window the dialogs belong to; makes the one input dialog that every text question reuses.
    void AttachTo(QWidget* window);

    TextAnswer AskText(const TextQuestion& question) override;
    bool Confirm(const QString& caption, const QString& text) override;
    void ShowMessage(const QString& caption, const QString& text, MessageIcon icon) override;
    TOverwriteChoice AskOverwrite(const TransferConflict& conflict, QString& path) override;
    bool EditServerEntry(ServerEntry& entry) override;
    bool ChooseLocalDir(QString& directory) override;
    CertificateChoice AskAboutCertificate(const UntrustedCertificate& certificate) override;
    std::optional<QFont> ChooseFont(const QFont& current) override;

private:
    QPointer<QWidget> window_;
    // A child of the window, which may go first (the program's main makes the window after this object).
    QPointer<TInputForm> inputForm_;
};

} // namespace lumo
