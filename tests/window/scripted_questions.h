// Answers the window's questions from a script and records what was asked, so window tests never wait on a
// modal dialog. A question with no answer left is answered as Cancel (or No, or Refuse) and recorded all the
// same.
#pragma once

#include "dialogs/user_questions.h"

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

// An answer to the overwrite question, with the path entered for "Save as".
struct OverwriteAnswer {
    TOverwriteChoice choice = TOverwriteChoice::ocCancel;
    QString newPath;
};

class ScriptedQuestions : public UserQuestions {
public:
    std::deque<TextAnswer> textAnswers;
    std::deque<bool> confirmAnswers;
    std::deque<std::optional<QFont>> fontAnswers;
    // The server properties as the user leaves them on OK; none: Cancel.
    std::deque<std::optional<ServerEntry>> entryAnswers;
    std::deque<OverwriteAnswer> overwriteAnswers;
    std::deque<CertificateChoice> certificateAnswers;

    std::vector<TextQuestion> textAsked;
    std::vector<AskedConfirmation> confirmAsked;
    std::vector<ShownMessage> messages;
    std::vector<ServerEntry> entriesShown;            // what the properties dialog opened on
    std::vector<QString> overwriteAsked;              // the paths the overwrite question showed
    std::vector<TransferConflict> overwriteConflicts; // and what it said of each
    std::vector<UntrustedCertificate> certificatesAsked;
    int fontsAsked = 0;

    TextAnswer AskText(const TextQuestion& question) override {
        textAsked.push_back(question);
        return Next(textAnswers, TextAnswer{});
    }
    bool Confirm(const QString& caption, const QString& text) override {
        confirmAsked.push_back({caption, text});
        return Next(confirmAnswers, false);
    }
    void ShowMessage(const QString& caption, const QString& text, MessageIcon icon) override {
        messages.push_back({caption, text, icon});
    }
    TOverwriteChoice AskOverwrite(const TransferConflict& conflict, QString& path) override {
        overwriteAsked.push_back(path);
        overwriteConflicts.push_back(conflict);
        const OverwriteAnswer answer = Next(overwriteAnswers, OverwriteAnswer{});
        if (answer.choice == TOverwriteChoice::ocSaveAs)
            path = answer.newPath;
        return answer.choice;
    }
    bool EditServerEntry(ServerEntry& entry) override {
        entriesShown.push_back(entry);
        const std::optional<ServerEntry> answer = Next(entryAnswers, std::optional<ServerEntry>());
        if (answer)
            entry = *answer;
        return answer.has_value();
    }
    bool ChooseLocalDir(QString&) override { return false; }
    CertificateChoice AskAboutCertificate(const UntrustedCertificate& certificate) override {
        certificatesAsked.push_back(certificate);
        return Next(certificateAnswers, CertificateChoice::Refuse);
    }
    std::optional<QFont> ChooseFont(const QFont&) override {
        ++fontsAsked;
        return Next(fontAnswers, std::optional<QFont>());
    }

private:
    template <typename T> static T Next(std::deque<T>& answers, T none) {
        if (answers.empty())
            return none;
        T answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

} // namespace lumo::test
