// UserQuestions: every question the window puts to the user, behind one interface.
//
// The program answers through the dialogs (DialogQuestions); tests answer from a script and read back what
// was asked. Each call returns once the user has answered, so the caller reads like straight-line code.
#pragma once

#include "session/overwrite_choice.h"
#include "stores/server_entry.h"

#include <QFont>
#include <QString>
#include <cstdint>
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

enum class CertificateChoice {
    Refuse,      // no connection
    TrustOnce,   // this connection only; the next one asks again
    TrustAlways, // this certificate for this server from now on
};

class UserQuestions {
public:
    virtual ~UserQuestions() = default;

    // One line of text under a prompt.
    virtual TextAnswer AskText(const TextQuestion& question) = 0;
    // A question with the buttons Yes and No; true for Yes.
    virtual bool Confirm(const QString& caption, const QString& text) = 0;
    // A message with an OK button.
    virtual void ShowMessage(const QString& caption, const QString& text, MessageIcon icon) = 0;
    // The target `path` exists, as `conflict` tells (a link, a part kept beside it, a refused resume); on
    // ocSaveAs `path` becomes the path the user entered.
    virtual TOverwriteChoice AskOverwrite(const TransferConflict& conflict, QString& path) = 0;
    // Edits `entry` in the server properties; true (and `entry` replaced) on OK.
    virtual bool EditServerEntry(ServerEntry& entry) = 0;
    // A local directory, starting from `directory`; true (and `directory` replaced) on OK.
    virtual bool ChooseLocalDir(QString& directory) = 0;
    // Whether to trust a certificate that did not verify; Refuse when the question is dismissed.
    virtual CertificateChoice AskAboutCertificate(const UntrustedCertificate& certificate) = 0;
    // A font, starting from `current`; none on Cancel.
    virtual std::optional<QFont> ChooseFont(const QFont& current) = 0;
};

} // namespace lumo
