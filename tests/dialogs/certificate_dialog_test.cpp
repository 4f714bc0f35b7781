// The certificate question: what it shows, its three answers, and that every way of dismissing it refuses.
#include "dialogs/certificate_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace lumo {
namespace {

// Subject and issuer are equal, as in a self-signed certificate. Open and the first test each call
// this for a copy of their own, so it has to return the same values every time.
UntrustedCertificate Sample() {
    UntrustedCertificate certificate;
    certificate.host = "ftp.example.org";
    certificate.port = 2121;
    certificate.problem = "self-signed certificate";
    certificate.subject = "CN = ftp.example.org, O = Example";
    certificate.issuer = "CN = ftp.example.org, O = Example";
    certificate.validFrom = "2025-01-31 12:00:00 UTC";
    certificate.validUntil = "2026-01-31 12:00:00 UTC";
    // Two pairs, 29 times "CD" and a last "EF" make 32 pairs, one for each byte of a SHA-256
    // digest.
    certificate.sha256Fingerprint = "AB:01:" + QString("CD:").repeated(29) + "EF";
    return certificate;
}

class CertificateDialogTest : public testing::Test {
protected:
    // Replaces the dialog of an earlier call, so a loop can start each case with a fresh one.
    // open() returns at once, unlike exec(), which leaves the test free to send clicks and keys. A
    // failed assertion here leaves only this helper, not the test that called it.
    void Open() {
        dialog_ = std::make_unique<CertificateDialog>(Sample());
        dialog_->open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog_.get()));
    }
    // The lookup goes by object name and gives null when no such child exists, so renaming a
    // widget in the dialog breaks these tests.
    QLineEdit* Field(const char* name) const { return dialog_->findChild<QLineEdit*>(name); }
    QPushButton* Button(const char* name) const { return dialog_->findChild<QPushButton*>(name); }

    std::unique_ptr<CertificateDialog> dialog_;
};

TEST_F(CertificateDialogTest, ShowsWhyWhomItNamesItsValidityAndItsFingerprint) {
    Open();
    const UntrustedCertificate sample = Sample();
    EXPECT_EQ(dialog_->windowTitle(), "Server Certificate");
    EXPECT_EQ(dialog_->findChild<QLabel*>("ProblemLabel")->text(),
              "The certificate of the server ftp.example.org (port 2121) could not be verified: self-signed "
              "certificate.");
    const struct {
        const char* name;
        QString text;
        const char* accessible;
    } fields[] = {
        {"SubjectEdt", sample.subject, "Subject"},
        {"IssuerEdt", sample.issuer, "Issuer"},
        {"ValidFromEdt", sample.validFrom, "Valid from"},
        {"ValidUntilEdt", sample.validUntil, "Valid until"},
        {"FingerprintEdt", sample.sha256Fingerprint, "SHA-256 fingerprint"},
    };
    for (const auto& field : fields) {
        SCOPED_TRACE(field.name);
        // Fatal, because the checks below go through the pointer.
        ASSERT_NE(Field(field.name), nullptr);
        EXPECT_EQ(Field(field.name)->text(), field.text);
        EXPECT_TRUE(Field(field.name)->isReadOnly());
        EXPECT_EQ(Field(field.name)->accessibleName(), field.accessible);
    }
    // The accessible name has to equal the visible caption, so one string serves for both checks.
    for (const auto& [name, caption] :
         {std::pair{"TrustOnceBtn", "Trust Once"}, std::pair{"TrustAlwaysBtn", "Trust Always"},
          std::pair{"RefuseBtn", "Refuse"}}) {
        SCOPED_TRACE(name);
        ASSERT_NE(Button(name), nullptr);
        EXPECT_EQ(Button(name)->text(), caption);
        EXPECT_EQ(Button(name)->accessibleName(), caption);
    }
}

TEST_F(CertificateDialogTest, EachButtonGivesItsAnswer) {
    // Both trust buttons end with Accepted, so the dialog's result alone cannot tell them apart;
    // the choice has to be checked as well.
    const struct {
        const char* button;
        CertificateChoice choice;
        QDialog::DialogCode result;
    } cases[] = {
        {"TrustOnceBtn", CertificateChoice::TrustOnce, QDialog::Accepted},
        {"TrustAlwaysBtn", CertificateChoice::TrustAlways, QDialog::Accepted},
        {"RefuseBtn", CertificateChoice::Refuse, QDialog::Rejected},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        // The click of the round before closed its dialog, so each button needs a new one.
        Open();
        QTest::mouseClick(Button(c.button), Qt::LeftButton);
        EXPECT_EQ(dialog_->Choice(), c.choice);
        EXPECT_EQ(dialog_->result(), c.result);
        EXPECT_FALSE(dialog_->isVisible());
    }
}

// Enter, Esc and the window manager's close: none of them trusts.
TEST_F(CertificateDialogTest, EveryWayOfDismissingItRefuses) {
    // Each row carries its own way to dismiss the dialog, and the loop below expects the same
    // outcome from all of them. A new way to close it needs only a new row.
    const struct {
        const char* name;
        std::function<void(CertificateDialog&)> dismiss;
    } cases[] = {
        {"escape", [](CertificateDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
        {"enter", [](CertificateDialog& d) { QTest::keyClick(d.focusWidget(), Qt::Key_Return); }},
        {"enter in the fingerprint",
         [](CertificateDialog& d) {
             // A line edit passes Return on to its dialog, where it can press a default button.
             // This row checks that path from a field, while the row before it starts from
             // whichever widget has the focus on opening.
             auto* field = d.findChild<QLineEdit*>("FingerprintEdt");
             field->setFocus();
             QTest::keyClick(field, Qt::Key_Return);
         }},
        {"close", [](CertificateDialog& d) { d.close(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Open();
        // The "enter" row sends its key to the focus widget, so there has to be one before the row
        // runs.
        ASSERT_NE(dialog_->focusWidget(), nullptr);
        c.dismiss(*dialog_);
        // Rejected is also the result a QDialog has before anyone answers, so this check is needed
        // to show that the dialog really closed.
        EXPECT_FALSE(dialog_->isVisible());
        EXPECT_EQ(dialog_->result(), QDialog::Rejected);
        EXPECT_EQ(dialog_->Choice(), CertificateChoice::Refuse);
    }
}

} // namespace
} // namespace lumo
