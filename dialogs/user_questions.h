// UserQuestions: every question the window puts to the user, behind one interface.
//
// The program answers through the dialogs (DialogQuestions); tests answer from a script and read back what
// was asked. A question returns at once: the dialog opens once the action that asked has returned, and the
// answer reaches the code that asked through its callback, later, from the event loop (never inside the
// call). Nothing waits in a loop of its own.
#pragma once

#include "session/overwrite_choice.h"
#include "stores/server_entry.h"

#include <QFont>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

namespace lumo {

struct TextQuestion {
    QString caption;
    QString prompt;
    QString initialText;
    bool password = false; // offer masking, masked at first
};

struct TextAnswer {
    bool accepted = false; // closed with OK
    QString text;          // what the field held when the dialog closed, also after Cancel
};

enum class MessageIcon { None, Information, Warning, Error };

// A connection made by hand: where to and as whom. The host may carry a port ("name:2121", "[::1]:2121").
struct ConnectionDetails {
    QString host;
    std::uint16_t port = 21;
    QString user;
    QString password;
};

// A server certificate that did not verify and that nobody trusts yet, as the user is shown it.
struct UntrustedCertificate {
    QString host; // the server as the user named it
    std::uint16_t port = 0;
    QString problem; // why it did not verify ("self-signed certificate")
    QString subject;
    QString issuer;
    QString validFrom;
    QString validUntil;
    QString sha256Fingerprint; // "AB:01:..."
};

// The answer to the overwrite question; for ocSaveAs, the path the user entered.
struct OverwriteAnswer {
    TOverwriteChoice choice = TOverwriteChoice::ocCancel;
    QString newPath;
};

enum class CertificateChoice {
    Refuse,      // no connection
    TrustOnce,   // this connection only; the next one asks again
    TrustAlways, // this certificate for this server from now on
};

class UserQuestions {
public:
    template <typename... Answer> using Answered = std::function<void(Answer...)>;

    virtual ~UserQuestions() = default;

    // One line of text under a prompt.
    virtual void AskText(const TextQuestion& question, Answered<const TextAnswer&> answered) = 0;
    // A question with the buttons Yes and No; true for Yes (No when dismissed).
    virtual void Confirm(const QString& caption, const QString& text, Answered<bool> answered) = 0;
    // A message with an OK button; `closed`, if given, runs once it has gone.
    virtual void ShowMessage(const QString& caption, const QString& text, MessageIcon icon,
                             Answered<> closed = {}) = 0;
    // The target of a transfer exists, as `conflict` tells (its path, a link, a part kept beside it, a
    // refused resume, both files' sizes and times); ocCancel when the question is dismissed.
    virtual void AskOverwrite(const TransferConflict& conflict,
                              Answered<const OverwriteAnswer&> answered) = 0;
    // Where to connect by hand, starting from `start`; none on Cancel.
    virtual void AskConnection(const ConnectionDetails& start,
                               Answered<const std::optional<ConnectionDetails>&> answered) = 0;
    // The server properties of `entry`; the edited entry on OK, none on Cancel.
    virtual void EditServerEntry(const ServerEntry& entry,
                                 Answered<const std::optional<ServerEntry>&> answered) = 0;
    // Whether to trust a certificate that did not verify; Refuse when the question is dismissed.
    virtual void AskAboutCertificate(const UntrustedCertificate& certificate,
                                     Answered<CertificateChoice> answered) = 0;
    // A font, starting from `current`; none on Cancel.
    virtual void ChooseFont(const QFont& current, Answered<const std::optional<QFont>&> answered) = 0;
};

} // namespace lumo
