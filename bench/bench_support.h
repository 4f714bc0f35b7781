// What the window's benchmarks share: running the event loop until a condition holds (and how long it
// could not turn meanwhile), running a peer program and timing it, comparing files, and a window whose
// questions nobody answers.
#pragma once

#include "dialogs/user_questions.h"

#include <QString>
#include <QStringList>
#include <filesystem>
#include <functional>
#include <string>

namespace lumo::bench {

// Answers nothing: every question as Cancel, messages on standard error.
class SilentQuestions : public UserQuestions {
public:
    void AskText(const TextQuestion&, Answered<const TextAnswer&> answered) override { answered({}); }
    void Confirm(const QString&, const QString&, Answered<bool> answered) override { answered(false); }
    void ShowMessage(const QString& caption, const QString& text, MessageIcon icon,
                     Answered<> closed) override;
    void AskOverwrite(const TransferConflict&, Answered<const OverwriteAnswer&> answered) override {
        answered({});
    }
    void AskConnection(const ConnectionDetails&,
                       Answered<const std::optional<ConnectionDetails>&> answered) override {
        answered(std::nullopt);
    }
    void EditServerEntry(const ServerEntry&, Answered<const std::optional<ServerEntry>&> answered) override {
        answered(std::nullopt);
    }
    void AskAboutCertificate(const UntrustedCertificate&, Answered<CertificateChoice> answered) override {
        answered(CertificateChoice::Refuse);
    }
    void ChooseFont(const QFont&, Answered<const std::optional<QFont>&> answered) override {
        answered(std::nullopt);
    }
};

// A number from the environment, or the fallback.
int EnvNumber(const char* name, int fallback);

// Before the QApplication: Qt's plain POSIX event loop, as the program runs it, offscreen unless a
// platform is named.
void PrepareQtEnvironment();
// lumoftp-cli as the first argument names it (or the bench build's own), absolute: the window's local pane
// moves the working directory.
QString DriverPath(int argc, char** argv);

struct Waited {
    double seconds = 0;
    double longestStallMs = 0; // the longest gap between two turns of a 5 ms timer
    bool ok = false;
};

// Runs the event loop until done() holds or the time-out has passed.
Waited RunUntil(const std::function<bool()>& done, int timeoutMs);

// Runs a program to its end with one more variable in its environment (none when `name` is empty); the
// seconds it took. Exits the benchmark when it fails.
double RunProgram(const QString& program, const QStringList& arguments, const QString& name = {},
                  const QString& value = {});

// The same bytes in both files.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b);
// The same names and, file for file, the same bytes in both trees.
bool SameTree(const std::filesystem::path& a, const std::filesystem::path& b);

} // namespace lumo::bench
