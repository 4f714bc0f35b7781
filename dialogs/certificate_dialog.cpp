/*
 * Builds a dialog that shows a server certificate which could not be verified and takes one of
 * three answers: trust once, trust always or refuse. The constructor lays out the problem, the
 * certificate's fields and the advice, then makes the buttons from a table. Each button's click
 * goes to Choose, which stores the answer in choice_ and closes the dialog.
 */
#include "dialogs/certificate_dialog.h"

#include "dialogs/plain_caption.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumo {

namespace {

// Read-only but selectable, so that the fingerprint can be copied and compared.
QLineEdit* Field(QFormLayout* form, const char* name, const QString& caption, const QString& text) {
    auto* field = new QLineEdit(text, form->parentWidget());
    field->setObjectName(name);
    field->setReadOnly(true);
    // The constructor leaves the cursor at the end of the text; moved to 0, a value too long for
    // the field shows its beginning.
    field->setCursorPosition(0);
    field->setAccessibleName(caption);
    auto* label = new QLabel(caption, form->parentWidget());
    label->setBuddy(field);
    form->addRow(label, field);
    return field;
}

} // namespace

CertificateDialog::CertificateDialog(const UntrustedCertificate& certificate, QWidget* parent)
    : QDialog(parent) {
    setObjectName("CertificateDialog");
    setWindowTitle(tr("Server Certificate"));

    // Without the substitute, an empty problem would end the sentence below in "verified: .".
    const QString problem = certificate.problem.isEmpty() ? tr("no reason given") : certificate.problem;
    auto* problemLabel =
        new QLabel(tr("The certificate of the server %1 (port %2) could not be verified: %3.")
                       .arg(certificate.host)
                       .arg(certificate.port)
                       .arg(problem),
                   this);
    problemLabel->setObjectName("ProblemLabel");
    problemLabel->setWordWrap(true);
    // Left to detect the format itself, the label could render markup in the host or problem text.
    problemLabel->setTextFormat(Qt::PlainText);
    auto* adviceLabel =
        new QLabel(tr("Trust it only if its SHA-256 fingerprint is the one the server's owner "
                      "gives you. Otherwise someone may be posing as the server."),
                   this);
    adviceLabel->setObjectName("AdviceLabel");
    adviceLabel->setWordWrap(true);
    adviceLabel->setTextFormat(Qt::PlainText);

    auto* form = new QFormLayout;
    auto* fields = new QWidget(this);
    // Must come before the Field calls: form->parentWidget() is null until the layout is set on a
    // widget.
    fields->setLayout(form);
    Field(form, "SubjectEdt", tr("Subject"), certificate.subject);
    Field(form, "IssuerEdt", tr("Issuer"), certificate.issuer);
    Field(form, "ValidFromEdt", tr("Valid from"), certificate.validFrom);
    Field(form, "ValidUntilEdt", tr("Valid until"), certificate.validUntil);
    QLineEdit* fingerprint =
        Field(form, "FingerprintEdt", tr("SHA-256 fingerprint"), certificate.sha256Fingerprint);
    // Wide enough to show the whole fingerprint without scrolling, so it can be compared at one
    // look.
    fingerprint->setMinimumWidth(fingerprint->fontMetrics().horizontalAdvance(certificate.sha256Fingerprint) +
                                 16);

    struct Answer {
        const char* name;
        const char* caption;
        CertificateChoice choice;
    };
    const Answer answers[] = {
        {"TrustOnceBtn", QT_TR_NOOP("Trust Once"), CertificateChoice::TrustOnce},
        {"TrustAlwaysBtn", QT_TR_NOOP("Trust Always"), CertificateChoice::TrustAlways},
        {"RefuseBtn", QT_TR_NOOP("Refuse"), CertificateChoice::Refuse},
    };
    auto* row = new QHBoxLayout;
    row->addStretch();
    for (const Answer& answer : answers) {
        auto* button = new QPushButton(tr(answer.caption), this);
        button->setObjectName(answer.name);
        button->setAccessibleName(PlainCaption(button->text()));
        // Copied for the lambda, which runs after the constructor has returned and the answers
        // array is gone.
        const CertificateChoice choice = answer.choice;
        connect(button, &QPushButton::clicked, this, [this, choice] { Choose(choice); });
        row->addWidget(button);
        if (choice == CertificateChoice::Refuse) {
            button->setDefault(true);
            button->setFocus();
        } else {
            // A focused auto-default button would take Enter. With this off, Enter on a focused
            // Trust Once presses the default button, Refuse.
            button->setAutoDefault(false); // Enter never trusts
        }
    }

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(problemLabel);
    layout->addWidget(fields);
    layout->addWidget(adviceLabel);
    layout->addLayout(row);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void CertificateDialog::Choose(CertificateChoice choice) {
    // Stored before the dialog closes, so whoever is told of the closing can read it. Both trust
    // answers end in accept(), so the dialog's result alone does not tell them apart.
    choice_ = choice;
    if (choice == CertificateChoice::Refuse)
        reject();
    else
        accept();
}

} // namespace lumo
