/*
 * Lets the user edit one ServerEntry. The constructor copies the entry into entry_, builds the
 * controls and has FillControls load them; EditedEntry reads them back into a new entry and leaves
 * entry_ alone. OK and Cancel only end the dialog with accept or reject, so the result has to be
 * fetched through EditedEntry. While the dialog is open, only Browse changes entry_, and only its
 * local directory. The anonymous box switches the user fields on and off, and the encryption box
 * may move the port between its two standard values.
 */
#include "dialogs/server_properties_dialog.h"

#include "dialogs/plain_caption.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace lumo {

namespace {

// Used both for a port text that is not a number and as the standard port of every choice but
// implicit TLS.
constexpr std::int32_t kFallbackPort = 21;
constexpr std::int32_t kImplicitTlsPort = 990;

// The capacity is applied to the UTF-8 form, in which "é" takes two bytes, and not to the
// characters the field shows.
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
// Each item of the box carries its ServerSecurity value as data, and filling and reading go by
// that data, so the rows can be reordered freely. The context in QT_TRANSLATE_NOOP has to match
// the class whose tr() looks the captions up, or they stay untranslated.
constexpr SecurityChoice kSecurityChoices[] = {
    {ServerSecurity::None, QT_TRANSLATE_NOOP("lumo::TFFtpBase", "No encryption")},
    {ServerSecurity::TlsIfOffered, QT_TRANSLATE_NOOP("lumo::TFFtpBase", "Use TLS if the server offers it")},
    {ServerSecurity::TlsRequired, QT_TRANSLATE_NOOP("lumo::TFFtpBase", "Require TLS")},
    {ServerSecurity::ImplicitTls, QT_TRANSLATE_NOOP("lumo::TFFtpBase", "Implicit TLS (port 990)")},
};

// The choices of the listings box, in the order they stand: whether MLSD and MLST are used.
struct ListingChoice {
    bool machineListings;
    const char* caption;
};
// The flag travels as item data here too, so the row order carries no meaning.
constexpr ListingChoice kListingChoices[] = {
    {true, QT_TRANSLATE_NOOP("lumo::TFFtpBase", "Machine-readable where offered")},
    {false, QT_TRANSLATE_NOOP("lumo::TFFtpBase", "LIST only")},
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

// The order of the steps matters. eMailLabel_ is null until its row is added, and AnonymousCBClick
// uses it, so the rows come before the anonymous box is connected and filled. The encryption box
// is connected only after FillControls. The controls are children of the dialog, which deletes
// them.
TFFtpBase::TFFtpBase(const ServerEntry& entry, DirectoryChooser chooseDirectory, QWidget* parent)
    : QDialog(parent), entry_(entry), chooseDirectory_(std::move(chooseDirectory)),
      nameEdt_(Edit("NameEdt", 156, this)), serverEdt_(Edit("ServerEdt", 156, this)),
      portEdt_(Edit("PortEdt", 31, this)), securityCombo_(new QComboBox(this)),
      passiveCB_(new QCheckBox(tr("Passive mode"), this)), descriptionMemo_(new QPlainTextEdit(this)),
      userEdt_(Edit("UserEdt", 173, this)), passwordEdt_(Edit("PasswordEdt", 173, this)),
      accountEdt_(Edit("AccountEdt", 173, this)), eMailLabel_(nullptr),
      eMailEdt_(Edit("EMailEdt", 173, this)), anonymousCB_(new QCheckBox(tr("Anonymous Login"), this)),
      savePasswordCB_(new QCheckBox(tr("Save Password"), this)), localDir_(Edit("LocalDir", 250, this)),
      remoteDirEdt_(Edit("RemoteDirEdt", 250, this)), listingsCombo_(new QComboBox(this)),
      keepTimesCB_(new QCheckBox(tr("Keep modification times"), this)),
      verifyCB_(new QCheckBox(tr("Verify checksums"), this)), connectionsSpin_(new QSpinBox(this)) {
    setObjectName("TFFtpBase");
    setWindowTitle(tr("Server Properties"));
    // Only a starting value: FillControls replaces it with the entry's port, as it does the tick
    // of Save Password.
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
    descriptionMemo_->setTabChangesFocus(true);
    // Needed for Ctrl+Tab: the dialog's eventFilter sees the key before the memo does.
    descriptionMemo_->installEventFilter(this);
    anonymousCB_->setObjectName("AnonymousCB");
    anonymousCB_->setAccessibleName(PlainCaption(anonymousCB_->text()));
    savePasswordCB_->setObjectName("SavePasswordCB");
    savePasswordCB_->setAccessibleName(PlainCaption(savePasswordCB_->text()));
    savePasswordCB_->setChecked(true);
    listingsCombo_->setObjectName("ListingsCombo");
    for (const ListingChoice& choice : kListingChoices)
        listingsCombo_->addItem(tr(choice.caption), choice.machineListings);
    listingsCombo_->setToolTip(tr("Machine-readable listings (MLSD) give exact times in UTC, shown in local "
                                  "time; LIST gives the server's own text"));
    keepTimesCB_->setObjectName("KeepTimesCB");
    keepTimesCB_->setAccessibleName(PlainCaption(keepTimesCB_->text()));
    keepTimesCB_->setToolTip(tr("A downloaded file or folder gets the time the server gives it; an uploaded "
                                "file keeps its local time where the server offers MFMT"));
    verifyCB_->setObjectName("VerifyCB");
    verifyCB_->setAccessibleName(PlainCaption(verifyCB_->text()));
    verifyCB_->setToolTip(tr("After each file the server's checksum is compared with one computed while the "
                             "bytes moved; the server reads the file once more for it"));
    connectionsSpin_->setObjectName("ConnectionsSpin");
    // A spin box shows its special text at its minimum, so 0 has to stay the lower end for "None"
    // to appear.
    connectionsSpin_->setRange(0, kMaxConnections);
    connectionsSpin_->setSpecialValueText(tr("None (files move on the browsing connection)"));
    connectionsSpin_->setToolTip(tr("Files move over connections of their own, this many at once, while the "
                                    "server stays free to browse; the transfer queue shows them"));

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
    // The label is kept because AnonymousCBClick greys it together with its field.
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
    // The edit and the Browse button share one row through a container. AddRow would make that
    // container the buddy and give it the accessible name, so this row is built by hand and both
    // go to the edit.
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

    auto* transfers = new QGroupBox(tr("Listings and transfers"), this);
    auto* transfersForm = new QFormLayout(transfers);
    AddRow(transfersForm, tr("Listings"), listingsCombo_);
    transfersForm->addRow(keepTimesCB_);
    transfersForm->addRow(verifyCB_);
    AddRow(transfersForm, tr("Simultaneous transfers"), connectionsSpin_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(strip);
    layout->addLayout(middle);
    layout->addWidget(directories);
    layout->addWidget(transfers);

    // The directories first, then the server and user fields, then the listings and transfers.
    QWidget* order[] = {localDir_,      remoteDirEdt_,  button3,    nameEdt_,         serverEdt_,
                        portEdt_,       securityCombo_, passiveCB_, descriptionMemo_, userEdt_,
                        passwordEdt_,   accountEdt_,    eMailEdt_,  anonymousCB_,     savePasswordCB_,
                        listingsCombo_, keepTimesCB_,   verifyCB_,  connectionsSpin_};
    // Each call places one widget right after the one before it, so the pairs have to be linked
    // from first to last to form a single chain.
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    connect(speedButton2, &QToolButton::clicked, this, &QDialog::accept);
    connect(speedButton1, &QToolButton::clicked, this, &QDialog::reject);
    // Connected before FillControls, so that loading an anonymous entry already switches the user
    // fields.
    connect(anonymousCB_, &QCheckBox::toggled, this, &TFFtpBase::AnonymousCBClick);
    connect(button3, &QPushButton::clicked, this, &TFFtpBase::Button3Click);
    // Has to run before the encryption box is connected: a stored entry with implicit TLS on port
    // 21 would otherwise have its port changed to 990 merely by being opened.
    FillControls();
    // Implicit TLS has a port of its own: the port follows the choice unless the user set another one.
    connect(securityCombo_, &QComboBox::currentIndexChanged, this, [this] {
        // The port moves only if it still is the standard one of the other kind. Choosing implicit
        // TLS turns 21 into 990 and leaving it turns 990 into 21, while 2121 stays. Going from no
        // encryption to required TLS leaves 21 alone, since only 990 is looked for then.
        const bool implicit =
            securityCombo_->currentData().toInt() == static_cast<int>(ServerSecurity::ImplicitTls);
        if (portEdt_->text().trimmed() == QString::number(implicit ? kFallbackPort : kImplicitTlsPort))
            portEdt_->setText(QString::number(implicit ? kImplicitTlsPort : kFallbackPort));
    });
    // toggled comes only when the tick changes. For an entry that is not anonymous the box stays
    // as it was created, so the fields need this call to get their first state.
    AnonymousCBClick();
    nameEdt_->setFocus();
}

bool TFFtpBase::eventFilter(QObject* watched, QEvent* event) {
    // Tab moves on from the description; a tab character is still there with Ctrl+Tab.
    if (watched == descriptionMemo_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The modifiers must be Ctrl alone, so Ctrl+Shift+Tab is passed on. Returning true keeps
        // the memo from handling the key as well.
        if (key->key() == Qt::Key_Tab && key->modifiers() == Qt::ControlModifier) {
            descriptionMemo_->insertPlainText(QStringLiteral("\t"));
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFFtpBase::FillControls() {
    // In the order of the mapping, so that the anonymous rule has run before the user fields are filled.
    nameEdt_->setText(Shown(entry_.Name));
    serverEdt_->setText(Shown(entry_.Server));
    portEdt_->setText(QString::number(entry_.Port));
    // findData gives -1 for a value without a choice, which leaves the box empty; EditedEntry then
    // keeps the value the entry came with.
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
    listingsCombo_->setCurrentIndex(listingsCombo_->findData(entry_.MachineListings));
    keepTimesCB_->setChecked(entry_.KeepTimes);
    verifyCB_->setChecked(entry_.Verify);
    // The spin box holds the value within 0 to kMaxConnections, so a stored number outside that
    // range comes back from EditedEntry as the nearest limit.
    connectionsSpin_->setValue(entry_.Connections);
}

// Starts from entry_, so a field of the entry that has no control here passes through unchanged.
ServerEntry TFFtpBase::EditedEntry() const {
    ServerEntry edited = entry_;
    edited.Name = Taken(nameEdt_->text(), kNameCapacity);
    edited.Server = Taken(serverEdt_->text(), kServerCapacity);
    bool isNumber = false;
    const int port = portEdt_->text().trimmed().toInt(&isNumber);
    // An empty or non-numeric text gives 21; spaces around a number do no harm, so " 2121 " gives
    // 2121.
    edited.Port = isNumber ? port : kFallbackPort;
    // With nothing selected, currentData() is invalid and toInt() would give 0, which would
    // replace the entry's setting with a value nobody chose.
    if (securityCombo_->currentIndex() >= 0) // always, for the values ServerSecurity has
        edited.Security = static_cast<ServerSecurity>(securityCombo_->currentData().toInt());
    edited.Passive = passiveCB_->isChecked();
    edited.Anonymous = anonymousCB_->isChecked();
    // Greyed fields are read like the others, so ticking Anonymous Login does not lose a user,
    // password or account already entered.
    edited.User = Taken(userEdt_->text(), kUserCapacity);
    edited.Password = Taken(passwordEdt_->text(), kPasswordCapacity);
    edited.Account = Taken(accountEdt_->text(), kAccountCapacity);
    edited.InitialDir = Taken(remoteDirEdt_->text(), kInitialDirCapacity);
    // Taken from the edit, not from entry_, so a path typed after the last Browse is the one that
    // counts.
    edited.LocalDir = Taken(localDir_->text(), kLocalDirCapacity);
    edited.EMail = Taken(eMailEdt_->text(), kEMailCapacity);
    // Only the flag is passed on; the password above is returned whether or not this is ticked.
    edited.SavePassword = savePasswordCB_->isChecked();
    edited.Description = Taken(descriptionMemo_->toPlainText(), kDescriptionCapacity);
    if (listingsCombo_->currentIndex() >= 0) // always: both values have a choice
        edited.MachineListings = listingsCombo_->currentData().toBool();
    edited.KeepTimes = keepTimesCB_->isChecked();
    edited.Verify = verifyCB_->isChecked();
    edited.Connections = connectionsSpin_->value();
    return edited;
}

// Switches between the e-mail field and the three login fields without changing their texts, so
// unticking the box brings back what was there.
void TFFtpBase::AnonymousCBClick() {
    const bool anonymous = anonymousCB_->isChecked();
    eMailLabel_->setEnabled(anonymous);
    eMailEdt_->setEnabled(anonymous);
    userEdt_->setEnabled(!anonymous);
    passwordEdt_->setEnabled(!anonymous);
    accountEdt_->setEnabled(!anonymous);
}

void TFFtpBase::Button3Click() {
    // The chooser may be an empty function, which would throw if called; Browse then does nothing.
    if (!chooseDirectory_)
        return;
    // From the working copy: what the dialog opened with or the last Browse gave, not the edit's text.
    chooseDirectory_(Shown(entry_.LocalDir), [dialog = QPointer<TFFtpBase>(this)](const QString& chosen) {
        // The answer may come after the dialog is gone; the QPointer is null by then, where a
        // plain this would dangle.
        if (!dialog)
            return;
        // The choice goes into the working copy first, fitted to its capacity, and the edit shows
        // the fitted text. After choosing "/home/a" the next Browse starts there, even if the edit
        // has been retyped since.
        dialog->entry_.LocalDir = Taken(chosen, kLocalDirCapacity);
        dialog->localDir_->setText(Shown(dialog->entry_.LocalDir));
    });
}

} // namespace lumo
