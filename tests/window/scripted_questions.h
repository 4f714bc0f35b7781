// Answers the window's questions from a script and records what was asked, so window tests never wait on a
// dialog. A question is recorded when it is asked; its answer comes as the program's dialogs give theirs:
// later, from the event loop, never inside the call. A question with no answer left is answered as Cancel
// (or No, or Refuse) and recorded all the same.
#pragma once

#include "dialogs/user_questions.h"
#include "session/remote_name.h"

#include <QObject>
#include <deque>
#include <vector>

namespace lumo::test {

struct ShownMessage {
    QString caption;
    QString text;
    MessageIcon icon;
};

struct AskedConfirmation {
    QString caption;
    QString text;
};

class ScriptedQuestions : public UserQuestions {
public:
    std::deque<TextAnswer> textAnswers;
    std::deque<bool> confirmAnswers;
    std::deque<std::optional<QFont>> fontAnswers;
    // What the connect dialog gives; none: Cancel.
    std::deque<std::optional<ConnectionDetails>> connectionAnswers;
    // The server properties as the user leaves them on OK; none: Cancel.
    std::deque<std::optional<ServerEntry>> entryAnswers;
    std::deque<OverwriteAnswer> overwriteAnswers;
    std::deque<CertificateChoice> certificateAnswers;

    std::vector<TextQuestion> textAsked;
    std::vector<AskedConfirmation> confirmAsked;
    std::vector<ShownMessage> messages;
    std::vector<ConnectionDetails> connectionsAsked;  // what the connect dialog opened with
    std::vector<ServerEntry> entriesShown;            // what the properties dialog opened on
    std::vector<QString> overwriteAsked;              // the paths the overwrite question showed
    std::vector<TransferConflict> overwriteConflicts; // and what it said of each
    std::vector<UntrustedCertificate> certificatesAsked;
    int fontsAsked = 0;

    // No answer is on its way: every question asked so far has been answered.
    bool AllAnswered() const { return owed_ == 0; }

    void AskText(const TextQuestion& question, Answered<const TextAnswer&> answered) override {
        textAsked.push_back(question);
        Answer(std::move(answered), Next(textAnswers, TextAnswer{}));
    }
    void Confirm(const QString& caption, const QString& text, Answered<bool> answered) override {
        confirmAsked.push_back({caption, text});
        Answer(std::move(answered), Next(confirmAnswers, false));
    }
    void ShowMessage(const QString& caption, const QString& text, MessageIcon icon,
                     Answered<> closed) override {
        messages.push_back({caption, text, icon});
        if (closed)
            Later(std::move(closed));
    }
    void AskOverwrite(const TransferConflict& conflict, Answered<const OverwriteAnswer&> answered) override {
        overwriteAsked.push_back(VisibleText(conflict.path));
        overwriteConflicts.push_back(conflict);
        Answer(std::move(answered), Next(overwriteAnswers, OverwriteAnswer{}));
    }
    void AskConnection(const ConnectionDetails& start,
                       Answered<const std::optional<ConnectionDetails>&> answered) override {
        connectionsAsked.push_back(start);
        Answer(std::move(answered), Next(connectionAnswers, std::optional<ConnectionDetails>()));
    }
    void EditServerEntry(const ServerEntry& entry,
                         Answered<const std::optional<ServerEntry>&> answered) override {
        entriesShown.push_back(entry);
        Answer(std::move(answered), Next(entryAnswers, std::optional<ServerEntry>()));
    }
    void AskAboutCertificate(const UntrustedCertificate& certificate,
                             Answered<CertificateChoice> answered) override {
        certificatesAsked.push_back(certificate);
        Answer(std::move(answered), Next(certificateAnswers, CertificateChoice::Refuse));
    }
    void ChooseFont(const QFont&, Answered<const std::optional<QFont>&> answered) override {
        ++fontsAsked;
        Answer(std::move(answered), Next(fontAnswers, std::optional<QFont>()));
    }

private:
    template <typename T> static T Next(std::deque<T>& answers, T none) {
        if (!answers.empty()) {
            none = std::move(answers.front());
            answers.pop_front();
        }
        return none;
    }
    template <typename Callback, typename T> void Answer(Callback answered, T answer) {
        ++owed_;
        Later([this, answered = std::move(answered), answer = std::move(answer)] {
            --owed_;
            answered(answer);
        });
    }
    // Answers still on their way when the script goes are dropped with it.
    void Later(std::function<void()> work) {
        QMetaObject::invokeMethod(&context_, std::move(work), Qt::QueuedConnection);
    }

    int owed_ = 0;
    QObject context_;
};

} // namespace lumo::test
