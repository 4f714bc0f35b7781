/*
 * Shows the fields of a connection made by hand and gives their contents back as one value. The
 * constructor fills the widgets from the given details and ties the buttons to accept() and
 * reject(). Details() reads the widgets at the moment of the call, so it must be called while the
 * dialog still exists.
 */
#include "dialogs/connect_dialog.h"

#include "dialogs/plain_caption.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace lumo {

namespace {

// A field known to a screen reader by its label, which also gives it its Alt key.
void AddRow(QFormLayout* form, const QString& caption, QWidget* field) {
    // The form must already be set on its widget, because the label takes that widget as parent;
    // for a bare layout parentWidget() is null.
    auto* label = new QLabel(caption, form->parentWidget());
    label->setBuddy(field);
    field->setAccessibleName(PlainCaption(caption));
    form->addRow(label, field);
}

} // namespace

ConnectDialog::ConnectDialog(const ConnectionDetails& start, QWidget* parent)
    : QDialog(parent), hostEdt_(new QLineEdit(start.host, this)), portEdt_(new QSpinBox(this)),
      userEdt_(new QLineEdit(start.user, this)), passwordEdt_(new QLineEdit(start.password, this)) {
    setObjectName("ConnectDialog");
    setWindowTitle(tr("Connect to FTP - Server"));
    hostEdt_->setObjectName("HostEdt");
    hostEdt_->setPlaceholderText(tr("name or address, also name:port or [IPv6 address]:port"));
    hostEdt_->setMinimumWidth(hostEdt_->fontMetrics().horizontalAdvance(hostEdt_->placeholderText()) + 16);
    portEdt_->setObjectName("PortEdt");
    portEdt_->setRange(1, 65535);
    // Port 0 counts as none given and becomes 21, the standard FTP port; 2121 stays 2121. Without
    // this the range would lift 0 to 1.
    portEdt_->setValue(start.port == 0 ? 21 : start.port);
    userEdt_->setObjectName("UserEdt");
    passwordEdt_->setObjectName("PasswordEdt");
    passwordEdt_->setEchoMode(QLineEdit::Password);
    passwordEdt_->setPlaceholderText(tr("for anonymous: your e-mail address, or nothing"));

    auto* form = new QFormLayout;
    auto* fields = new QWidget(this);
    fields->setLayout(form);
    AddRow(form, tr("&Host"), hostEdt_);
    AddRow(form, tr("P&ort"), portEdt_);
    AddRow(form, tr("&User"), userEdt_);
    AddRow(form, tr("&Password"), passwordEdt_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("&Connect"));
    buttons->button(QDialogButtonBox::Ok)->setAccessibleName(tr("Connect"));
    buttons->button(QDialogButtonBox::Cancel)->setAccessibleName(tr("Cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(fields);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    hostEdt_->setFocus();
}

// A port typed with the host, as in "name:2121", stays in the host text here. Only the host is
// trimmed, since spaces may belong to a password. The spin box range of 1 to 65535 fits 16 bits,
// so the cast loses nothing.
ConnectionDetails ConnectDialog::Details() const {
    return {hostEdt_->text().trimmed(), static_cast<std::uint16_t>(portEdt_->value()), userEdt_->text(),
            passwordEdt_->text()};
}

} // namespace lumo
