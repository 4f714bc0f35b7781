// TFReWrite: "the target exists already", with eight answers. It only collects the answer (and for "Save
// as" the new path); the transfer code acts on it. One instance per question. It names a target that is a
// link as one, shows both files' sizes and times, says when a part of an earlier download is kept beside
// it, offers Resume only where the conflict allows it, and "If newer" only where both times are known.
//
// Only the buttons end it: Esc does nothing, and a close by the window manager answers ocCancel, never the
// initial ocOverwrite, so a dismissed question never replaces a file. "Save as" asks for the new path in a
// query of its own, opened as the question was; the question stays open until that query is answered.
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
    using PathEntered = std::function<void(const std::optional<QString>& path)>;
    // Asks for the new path of "Save as", starting from the shown one, and hands it on (none on Cancel),
    // later, once the query has closed.
    using NewPathQuery = std::function<void(QWidget* parent, const QString& path, PathEntered entered)>;

    explicit TFReWrite(const QString& path, QWidget* parent = nullptr, NewPathQuery askNewPath = {},
                       const TransferConflict& conflict = {});

    TOverwriteChoice Choice() const { return choice_; }
    const QString& TargetPath() const { return targetPath_; }

    // The platform's one-line query: caption "Save as ...", prompt "New Path", at most 255 characters.
    static void AskNewPath(QWidget* parent, const QString& path, PathEntered entered);

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void BitBtn1Click(QPushButton* sender);
    void Answer(TOverwriteChoice choice);

    TOverwriteChoice choice_ = TOverwriteChoice::ocOverwrite;
    bool answered_ = false;
    QString targetPath_;
    NewPathQuery askNewPath_;
    QTextEdit* re1_;
};

} // namespace lumo
