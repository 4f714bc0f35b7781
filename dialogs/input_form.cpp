/*
 * Asks for one line of text, hidden or plain. Prepare() must run before each showing, because the
 * form keeps the text and mask state of the question before. The echo mode of the field follows
 * from passwordQuestion_ and the check box together, and chbMaskClick() is the one place that sets
 * it.
 */
#include "dialogs/input_form.h"

#include "dialogs/plain_caption.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumo {

TInputForm::TInputForm(QWidget* parent)
    : QDialog(parent), prompt_(new QLabel(tr("Prompt"), this)), input_(new QLineEdit(this)),
      chbMask_(new QCheckBox(tr("Mask password"), this)), button1_(new QPushButton(tr("&Ok"), this)),
      button2_(new QPushButton(tr("&Cancel"), this)) {
    setObjectName("TInputForm");
    prompt_->setObjectName("Prompt");
    input_->setObjectName("Input");
    chbMask_->setObjectName("chbMask");
    button1_->setObjectName("Button1");
    button2_->setObjectName("Button2");
    prompt_->setBuddy(input_);
    chbMask_->setAccessibleName(PlainCaption(chbMask_->text()));
    button1_->setAccessibleName(PlainCaption(button1_->text()));
    button2_->setAccessibleName(PlainCaption(button2_->text()));
    button1_->setDefault(true);
    input_->setMinimumWidth(200);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(button1_);
    buttons->addStretch();
    buttons->addWidget(button2_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(prompt_);
    layout->addWidget(input_);
    layout->addWidget(chbMask_);
    layout->addLayout(buttons);
    // Ties the dialog's size to its contents, so it shrinks when Prepare() hides the check box.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    setTabOrder(input_, chbMask_);
    setTabOrder(chbMask_, button1_);
    setTabOrder(button1_, button2_);

    connect(button1_, &QPushButton::clicked, this, &QDialog::accept);
    connect(button2_, &QPushButton::clicked, this, &QDialog::reject);
    connect(chbMask_, &QCheckBox::toggled, this, &TInputForm::chbMaskClick);
}

void TInputForm::Prepare(const TextQuestion& question) {
    setWindowTitle(question.caption);
    prompt_->setText(question.prompt);
    // The field is known by its prompt; a question without one goes by the caption.
    input_->setAccessibleName(question.prompt.isEmpty() ? question.caption : question.prompt);
    input_->setText(question.initialText);
    input_->selectAll();
    // Set before the check box, whose toggled() signal runs chbMaskClick() at once and reads this
    // value.
    passwordQuestion_ = question.password;
    chbMask_->setVisible(question.password);
    chbMask_->setChecked(question.password);
    // setChecked() emits toggled() only on a change. Between two password questions with the box
    // left ticked it stays silent, so the echo mode is set here without relying on the signal.
    chbMaskClick();
    input_->setFocus();
}

// The real text, also while the field shows it masked, and with its spaces kept.
QString TInputForm::InputText() const {
    return input_->text();
}

bool TInputForm::Masked() const {
    return input_->echoMode() == QLineEdit::Password;
}

// Hidden only for a password question with the box ticked; unticking it shows the password, and
// other questions are always plain.
void TInputForm::chbMaskClick() {
    input_->setEchoMode(passwordQuestion_ && chbMask_->isChecked() ? QLineEdit::Password : QLineEdit::Normal);
}

} // namespace lumo
