#include "dialogs/server_properties_dialog.h"

#include "dialogs/dir_dialog.h"
#include "dialogs/plain_caption.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace lumo {

namespace {

constexpr std::int32_t kFallbackPort = 21;
constexpr std::int32_t kImplicitTlsPort = 990;

std::string Taken(const QString& text, std::size_t capacity) {
    return FitToCapacity(text.toStdString(), capacity);
}

QString Shown(const std::string& text) {
    return QString::fromStdString(text);
}

// The choices of the encryption box, in the order they stand.
struct SecurityChoice {
    ServerSecurity security;
    const char* caption;
};
constexpr SecurityChoice kSecurityChoices[] = {
    {ServerSecurity::None, QT_TRANSLATE_NOOP("lumo::TFFtpBase", "No encryption")},
    {ServerSecurity::TlsIfOffered, QT_TRANSLATE_NOOP("lumo::TFFtpBase", "Use TLS if the server offers it")},
    {ServerSecurity::TlsRequired, QT_TRANSLATE_NOOP("lumo::TFFtpBase", "Require TLS")},
    {ServerSecurity::ImplicitTls, QT_TRANSLATE_NOOP("lumo::TFFtpBase", "Implicit TLS (port 990)")},
};

QLineEdit* Edit(const char* name, int width, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setMinimumWidth(width);
    return edit;
}

// A field known to a screen reader by its label.
void AddRow(QFormLayout* form, const QString& caption, QWidget* field, QLabel** label = nullptr) {
    auto* captionLabel = new QLabel(caption, form->parentWidget());
    captionLabel->setBuddy(field);
    field->setAccessibleName(PlainCaption(caption));
    form->addRow(captionLabel, field);
    if (label)
        *label = captionLabel;
}

} // namespace

TFFtpBase::TFFtpBase(const ServerEntry& entry, DirectoryChooser chooseDirectory, QWidget* parent)
    : QDialog(parent), entry_(entry), chooseDirectory_(std::move(chooseDirectory)),
      nameEdt_(Edit("NameEdt", 156, this)), serverEdt_(Edit("ServerEdt", 156, this)),
      portEdt_(Edit("PortEdt", 31, this)), securityCombo_(new QComboBox(this)),
      passiveCB_(new QCheckBox(tr("Passive mode"), this)), descriptionMemo_(new QPlainTextEdit(this)),
      userEdt_(Edit("UserEdt", 173, this)), passwordEdt_(Edit("PasswordEdt", 173, this)),
      accountEdt_(Edit("AccountEdt", 173, this)), eMailLabel_(nullptr),
      eMailEdt_(Edit("EMailEdt", 173, this)), anonymousCB_(new QCheckBox(tr("Anonymous Login"), this)),
      savePasswordCB_(new QCheckBox(tr("Save Password"), this)), localDir_(Edit("LocalDir", 250, this)),
      remoteDirEdt_(Edit("RemoteDirEdt", 250, this)) {
    setObjectName("TFFtpBase");
    setWindowTitle(tr("Server Properties"));
    portEdt_->setText("21");
    portEdt_->setMaximumWidth(60);
    passwordEdt_->setEchoMode(QLineEdit::Password);
    securityCombo_->setObjectName("SecurityCombo");
    for (const SecurityChoice& choice : kSecurityChoices)
        securityCombo_->addItem(tr(choice.caption), static_cast<int>(choice.security));
    passiveCB_->setObjectName("PassiveCB");
    passiveCB_->setAccessibleName(PlainCaption(passiveCB_->text()));
    passiveCB_->setToolTip(tr("The client opens the data connections: what works behind a router or a "
                              "firewall"));
    descriptionMemo_->setObjectName("DescriptionMemo");
    descriptionMemo_->setFixedSize(189, 49);
    anonymousCB_->setObjectName("AnonymousCB");
    anonymousCB_->setAccessibleName(PlainCaption(anonymousCB_->text()));
    savePasswordCB_->setObjectName("SavePasswordCB");
    savePasswordCB_->setAccessibleName(PlainCaption(savePasswordCB_->text()));
    savePasswordCB_->setChecked(true);

    // Top strip: Cancel and OK at its right end.
    auto* speedButton1 = new QToolButton(this);
    speedButton1->setObjectName("SpeedButton1");
    speedButton1->setText(tr("Cancel"));
    speedButton1->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    speedButton1->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    speedButton1->setAutoRaise(true);
    speedButton1->setAccessibleName(tr("Cancel"));
    auto* speedButton2 = new QToolButton(this);
    speedButton2->setObjectName("SpeedButton2");
    speedButton2->setText(tr("OK"));
    speedButton2->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    speedButton2->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    speedButton2->setAutoRaise(true);
    speedButton2->setAccessibleName(tr("OK"));
    auto* strip = new QHBoxLayout;
    strip->addStretch();
    strip->addWidget(speedButton1);
    strip->addWidget(speedButton2);

    auto* serverGroup = new QGroupBox(tr("Server"), this);
    auto* serverForm = new QFormLayout(serverGroup);
    AddRow(serverForm, tr("Name"), nameEdt_);
    AddRow(serverForm, tr("Server"), serverEdt_);
    AddRow(serverForm, tr("Port"), portEdt_);
    AddRow(serverForm, tr("Encryption"), securityCombo_);
    serverForm->addRow(passiveCB_);
    AddRow(serverForm, tr("Description"), descriptionMemo_);
    auto* userGroup = new QGroupBox(tr("User"), this);
    auto* userForm = new QFormLayout(userGroup);
    AddRow(userForm, tr("User ID"), userEdt_);
    AddRow(userForm, tr("Password"), passwordEdt_);
    AddRow(userForm, tr("Account"), accountEdt_);
    AddRow(userForm, tr("E-Mail"), eMailEdt_, &eMailLabel_);
    userForm->addRow(anonymousCB_);
    userForm->addRow(savePasswordCB_);
    auto* middle = new QHBoxLayout;
    middle->addWidget(serverGroup);
    middle->addWidget(userGroup);

    auto* directories = new QGroupBox(tr("Directories"), this);
    auto* directoriesForm = new QFormLayout(directories);
    auto* button3 = new QPushButton(tr("Browse"), this);
    button3->setObjectName("Button3");
    button3->setAccessibleName(tr("Browse"));
    auto* localRow = new QWidget(directories);
    auto* localLayout = new QHBoxLayout(localRow);
    localLayout->setContentsMargins(0, 0, 0, 0);
    localLayout->addWidget(localDir_, 1);
    localLayout->addWidget(button3);
    auto* localCaption = new QLabel(tr("Initial Directory on Local Machine"), directories);
    localCaption->setBuddy(localDir_);
    localDir_->setAccessibleName(localCaption->text());
    directoriesForm->addRow(localCaption, localRow);
    AddRow(directoriesForm, tr("Initial Directory on FTP Server"), remoteDirEdt_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(strip);
    layout->addLayout(middle);
    layout->addWidget(directories);

    // The directories first, then the server and user fields.
    QWidget* order[] = {localDir_,    remoteDirEdt_,  button3,    nameEdt_,         serverEdt_,
                        portEdt_,     securityCombo_, passiveCB_, descriptionMemo_, userEdt_,
                        passwordEdt_, accountEdt_,    eMailEdt_,  anonymousCB_,     savePasswordCB_};
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    connect(speedButton2, &QToolButton::clicked, this, &QDialog::accept);
    connect(speedButton1, &QToolButton::clicked, this, &QDialog::reject);
    connect(anonymousCB_, &QCheckBox::toggled, this, &TFFtpBase::AnonymousCBClick);
    connect(button3, &QPushButton::clicked, this, &TFFtpBase::Button3Click);
    FillControls();
    // Implicit TLS has a port of its own: the port follows the choice unless the user set another one.
    connect(securityCombo_, &QComboBox::currentIndexChanged, this, [this] {
        const bool implicit =
            securityCombo_->currentData().toInt() == static_cast<int>(ServerSecurity::ImplicitTls);
        if (portEdt_->text().trimmed() == QString::number(implicit ? kFallbackPort : kImplicitTlsPort))
            portEdt_->setText(QString::number(implicit ? kImplicitTlsPort : kFallbackPort));
    });
    AnonymousCBClick();
    localDir_->setFocus();
}

void TFFtpBase::FillControls() {
    // In the order of the mapping, so that the anonymous rule has run before the user fields are filled.
    nameEdt_->setText(Shown(entry_.Name));
    serverEdt_->setText(Shown(entry_.Server));
    portEdt_->setText(QString::number(entry_.Port));
    securityCombo_->setCurrentIndex(securityCombo_->findData(static_cast<int>(entry_.Security)));
    passiveCB_->setChecked(entry_.Passive);
    anonymousCB_->setChecked(entry_.Anonymous);
    userEdt_->setText(Shown(entry_.User));
    passwordEdt_->setText(Shown(entry_.Password));
    accountEdt_->setText(Shown(entry_.Account));
    remoteDirEdt_->setText(Shown(entry_.InitialDir));
    localDir_->setText(Shown(entry_.LocalDir));
    eMailEdt_->setText(Shown(entry_.EMail));
    savePasswordCB_->setChecked(entry_.SavePassword);
    descriptionMemo_->setPlainText(Shown(entry_.Description));
}

ServerEntry TFFtpBase::EditedEntry() const {
    ServerEntry edited = entry_;
    edited.Name = Taken(nameEdt_->text(), kNameCapacity);
    edited.Server = Taken(serverEdt_->text(), kServerCapacity);
    bool isNumber = false;
    const int port = portEdt_->text().trimmed().toInt(&isNumber);
    edited.Port = isNumber ? port : kFallbackPort;
    if (securityCombo_->currentIndex() >= 0) // always, for the values ServerSecurity has
        edited.Security = static_cast<ServerSecurity>(securityCombo_->currentData().toInt());
    edited.Passive = passiveCB_->isChecked();
    edited.Anonymous = anonymousCB_->isChecked();
    edited.User = Taken(userEdt_->text(), kUserCapacity);
    edited.Password = Taken(passwordEdt_->text(), kPasswordCapacity);
    edited.Account = Taken(accountEdt_->text(), kAccountCapacity);
    edited.InitialDir = Taken(remoteDirEdt_->text(), kInitialDirCapacity);
    edited.LocalDir = Taken(localDir_->text(), kLocalDirCapacity);
    edited.EMail = Taken(eMailEdt_->text(), kEMailCapacity);
    edited.SavePassword = savePasswordCB_->isChecked();
    edited.Description = Taken(descriptionMemo_->toPlainText(), kDescriptionCapacity);
    return edited;
}

void TFFtpBase::AnonymousCBClick() {
    const bool anonymous = anonymousCB_->isChecked();
    eMailLabel_->setEnabled(anonymous);
    eMailEdt_->setEnabled(anonymous);
    userEdt_->setEnabled(!anonymous);
    passwordEdt_->setEnabled(!anonymous);
    accountEdt_->setEnabled(!anonymous);
}

void TFFtpBase::Button3Click() {
    // From the working copy: what the dialog opened with or the last Browse gave, not the edit's text.
    QString directory = Shown(entry_.LocalDir);
    if (!chooseDirectory_ || !chooseDirectory_(directory))
        return;
    entry_.LocalDir = Taken(directory, kLocalDirCapacity);
    localDir_->setText(Shown(entry_.LocalDir));
}

bool EditServerEntry(ServerEntry& entry, QWidget* parent) {
    TFFtpBase dialog(
        entry, [parent](QString& directory) { return ChooseLocalDir(directory, parent); }, parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    entry = dialog.EditedEntry();
    return true;
}

} // namespace lumo
