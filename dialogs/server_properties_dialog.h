// TFFtpBase: the server properties of one entry. It works on its own copy and hands it back only on OK.
// Closing it by its frame is Cancel. "Anonymous Login" enables the e-mail field and disables the user fields
// (which keep their values). Beside the server's address: how the connection is encrypted and whether data
// connections are passive. Below the directories: how the server's directories are listed, and whether a
// transfer keeps modification times and verifies checksums. The focus starts on the name; Tab leaves the
// description (Ctrl+Tab types a tab).
#pragma once

#include "stores/server_entry.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;

namespace lumo {

class TFFtpBase : public QDialog {
    Q_OBJECT
public:
    // Chooses a local directory starting from the given one; the chosen one goes to `chosen` (on Cancel
    // nothing does). It may answer later, from the event loop.
    using DirectoryChooser =
        std::function<void(const QString& start, std::function<void(const QString& chosen)> chosen)>;

    TFFtpBase(const ServerEntry& entry, DirectoryChooser chooseDirectory, QWidget* parent = nullptr);

    // The working copy with every field read back from the controls, as OK takes it.
    ServerEntry EditedEntry() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FillControls();
    void AnonymousCBClick();
    void Button3Click();

    ServerEntry entry_;
    DirectoryChooser chooseDirectory_;
    QLineEdit* nameEdt_;
    QLineEdit* serverEdt_;
    QLineEdit* portEdt_;
    QComboBox* securityCombo_;
    QCheckBox* passiveCB_;
    QPlainTextEdit* descriptionMemo_;
    QLineEdit* userEdt_;
    QLineEdit* passwordEdt_;
    QLineEdit* accountEdt_;
    QLabel* eMailLabel_;
    QLineEdit* eMailEdt_;
    QCheckBox* anonymousCB_;
    QCheckBox* savePasswordCB_;
    QLineEdit* localDir_;
    QLineEdit* remoteDirEdt_;
    QComboBox* listingsCombo_;
    QCheckBox* keepTimesCB_;
    QCheckBox* verifyCB_;
    QSpinBox* connectionsSpin_;
};

} // namespace lumo
