// TFReWrite: "the target exists already", with eight answers. It only collects the answer (and for "Save
// as" the new path); the transfer code acts on it. One instance per question. It names a target that is a
// link as one, shows both files' sizes and times, says when a part of an earlier download is kept beside
// it, offers Resume only where the conflict allows it, and "If newer" only where both times are known.
//
// Only the buttons end it: Esc does nothing, and a close by the window manager answers ocCancel, never the
// initial ocOverwrite, so a dismissed question never replaces a file.
#pragma once

#include "session/overwrite_choice.h"

#include <QDialog>
#include <functional>
#include <optional>

class QPushButton;
class QTextEdit;

namespace lumo {

class TFReWrite : public QDialog {
    Q_OBJECT
public:
    // Asks for the new path of "Save as", starting from the shown one; none on Cancel.
    using NewPathQuery = std::function<std::optional<QString>(QWidget* parent, const QString& path)>;

    explicit TFReWrite(const QString& path, QWidget* parent = nullptr, NewPathQuery askNewPath = {},
                       const TransferConflict& conflict = {});

    TOverwriteChoice Choice() const { return choice_; }
    const QString& TargetPath() const { return targetPath_; }

    // The platform's one-line query: caption "Save as ...", prompt "New Path", at most 255 characters.
    static std::optional<QString> AskNewPath(QWidget* parent, const QString& path);

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void BitBtn1Click(QPushButton* sender);

    TOverwriteChoice choice_ = TOverwriteChoice::ocOverwrite;
    bool answered_ = false;
    QString targetPath_;
    NewPathQuery askNewPath_;
    QTextEdit* re1_;
};

// Asks about the existing target `path`; on ocSaveAs `path` becomes the entered path.
TOverwriteChoice AskOverwrite(const TransferConflict& conflict, QString& path, QWidget* parent);

} // namespace lumo
