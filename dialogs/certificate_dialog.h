// The question about a server certificate that did not verify: why, whom it names, how long it is valid and
// its SHA-256 fingerprint, with three answers. Refuse is the default: Enter, Esc and a close by the window
// manager all refuse, so only a deliberate choice trusts a certificate.
#pragma once

#include "dialogs/user_questions.h"

#include <QDialog>

namespace lumo {

class CertificateDialog : public QDialog {
    Q_OBJECT
public:
    explicit CertificateDialog(const UntrustedCertificate& certificate, QWidget* parent = nullptr);

    CertificateChoice Choice() const { return choice_; }

private:
    void Choose(CertificateChoice choice);

    CertificateChoice choice_ = CertificateChoice::Refuse;
};

} // namespace lumo
