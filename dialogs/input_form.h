// TInputForm: one line of text under a prompt, with masking for passwords. The program makes one at start-up
// and reuses it for every question; Prepare sets it up for the next one.
#pragma once

#include "dialogs/user_questions.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace lumo {

class TInputForm : public QDialog {
    Q_OBJECT
public:
    explicit TInputForm(QWidget* parent = nullptr);

    // Caption, prompt and initial text; a password question shows "Mask password", ticked.
    void Prepare(const TextQuestion& question);
    QString InputText() const;
    bool Masked() const;

private:
    void chbMaskClick();

    QLabel* prompt_;
    QLineEdit* input_;
    QCheckBox* chbMask_;
    QPushButton* button1_;
    QPushButton* button2_;
    bool passwordQuestion_ = false;
};

} // namespace lumo
