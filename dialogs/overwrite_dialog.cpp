/*
 * Shows the conflict over an existing target and turns it into one stored answer. The ways out
 * meet in Answer(): BitBtn1Click() for the buttons, the path callback for "Save as" and
 * closeEvent() for a close from outside. Answer() stores the choice before it ends the dialog, so
 * a handler of finished can read Choice() and TargetPath(). Once answered_ is set, neither a late
 * path nor a close event changes the answer.
 */
#include "dialogs/overwrite_dialog.h"

#include "dialogs/dialog_presentation.h"
#include "session/remote_name.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>
#include <map>

namespace lumo {

using enum TOverwriteChoice;

namespace {

constexpr int kMaxPathLength = 255;
// The property under which each button carries its TOverwriteChoice as an int; BitBtn1Click()
// reads it back.
constexpr const char* kTag = "tag";

// "1234 bytes, 2026-12-21 14:05", each part unknown where it is.
QString FactsText(const FileFacts& facts) {
    // Size and time are judged separately, so a file can show a known size beside "time unknown".
    // A size of 0 is a known size, because the test is for a value being there.
    const QString size =
        facts.size ? TFReWrite::tr("%1 bytes").arg(*facts.size) : TFReWrite::tr("size unknown");
    const QString date = facts.dateText.empty() ? TFReWrite::tr("time unknown") : VisibleText(facts.dateText);
    return TFReWrite::tr("%1, %2").arg(size, date);
}

} // namespace

// Without a query of the caller's own, "Save as" uses AskNewPath(). A caller can pass another one,
// which has to follow the same contract of handing on a path or none.
TFReWrite::TFReWrite(const QString& path, QWidget* parent, NewPathQuery askNewPath,
                     const TransferConflict& conflict)
    // On top like the progress window, which would otherwise hide the question the set waits for.
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint),
      targetPath_(path),
      askNewPath_(askNewPath ? std::move(askNewPath) : NewPathQuery(&TFReWrite::AskNewPath)),
      re1_(new QTextEdit(this)) {
    setObjectName("TFReWrite");
    setWindowTitle(tr("Warning"));
    re1_->setObjectName("re1");
    re1_->setReadOnly(true);
    re1_->setLineWrapMode(QTextEdit::WidgetWidth);
    re1_->setAccessibleName(tr("Existing file"));
    re1_->setFixedHeight(120);
    re1_->setMinimumWidth(399);
    re1_->append(tr("File is already exist !"));
    re1_->append(conflict.isLink ? tr("%1 is a link to %2").arg(path, VisibleText(conflict.linkTarget))
                                 : path);
    re1_->append(tr("Existing: %1").arg(FactsText(conflict.target)));
    re1_->append(tr("Incoming: %1").arg(FactsText(conflict.source)));
    if (!conflict.partPath.empty())
        re1_->append(tr("A part of an earlier download is kept in %1: Resume continues it.")
                         .arg(VisibleText(conflict.partPath)));
    if (conflict.resumeRefused)
        re1_->append(tr("It cannot be resumed: it is not the beginning of the other file."));
    // SourceIsNewer() returns an optional, and this tests for a missing answer, not for "older".
    // When the source is known to be older, the line is left out and both "If newer" buttons stay
    // enabled.
    if (!conflict.SourceIsNewer())
        re1_->append(tr("Which is newer is not known: \"If newer\" is not offered."));
    auto* label1 = new QLabel(tr("Rewrite the file ?"), this);
    label1->setObjectName("Label1");

    struct Button {
        const char* name;
        const char* caption;
        TOverwriteChoice tag;
    };
    // In the order they stand, left to right.
    const Button buttons[] = {
        {"BitBtn6", "Resume", ocResume},
        {"BitBtn1", "Overwrite", ocOverwrite},
        {"BitBtn2", "All", ocAll},
        {"BitBtn7", "If newer", ocNewer},
        {"BitBtn8", "All if newer", ocAllNewer},
        {"BitBtn3", "Skip", ocSkip},
        {"BitBtn5", "Save as", ocSaveAs},
        {"BitBtn4", "Cancel", ocCancel},
    };
    auto* row = new QHBoxLayout;
    std::map<TOverwriteChoice, QPushButton*> byTag;
    // One handler serves the whole row and gets its button by capture. The map by choice lets the
    // code below reach single buttons without relying on their position.
    for (const Button& b : buttons) {
        auto* button = new QPushButton(tr(b.caption), this);
        button->setObjectName(b.name);
        button->setAccessibleName(button->text());
        button->setProperty(kTag, static_cast<int>(b.tag));
        button->setAutoDefault(true); // Enter presses the focused button; none is the default
        button->setFixedHeight(25);
        button->setMinimumWidth(65);
        row->addWidget(button);
        byTag[b.tag] = button;
        connect(button, &QPushButton::clicked, this, [this, button] { BitBtn1Click(button); });
    }
    // Answers that do not apply are disabled, not hidden, so the row looks the same for every
    // conflict.
    byTag[ocResume]->setEnabled(conflict.ResumeOffered());
    byTag[ocNewer]->setEnabled(conflict.SourceIsNewer().has_value());
    byTag[ocAllNewer]->setEnabled(conflict.SourceIsNewer().has_value());
    // Tab does not follow the order on screen. It runs from Overwrite through All, the two "newer"
    // buttons and Skip to Cancel, then to the text, and last to "Save as" and Resume.
    setTabOrder(byTag[ocOverwrite], byTag[ocAll]);
    setTabOrder(byTag[ocAll], byTag[ocNewer]);
    setTabOrder(byTag[ocNewer], byTag[ocAllNewer]);
    setTabOrder(byTag[ocAllNewer], byTag[ocSkip]);
    setTabOrder(byTag[ocSkip], byTag[ocCancel]);
    setTabOrder(byTag[ocCancel], re1_);
    setTabOrder(re1_, byTag[ocSaveAs]);
    setTabOrder(byTag[ocSaveAs], byTag[ocResume]);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(re1_);
    layout->addWidget(label1, 0, Qt::AlignHCenter);
    layout->addLayout(row);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // The row starts with the focus on Overwrite, so Enter without moving first gives that answer.
    byTag[ocOverwrite]->setFocus();
}

void TFReWrite::AskNewPath(QWidget* parent, const QString& path, PathEntered entered) {
    auto* query = new QInputDialog(parent);
    query->setWindowTitle(tr("Save as ..."));
    query->setLabelText(tr("New Path"));
    query->setTextValue(path);
    // QInputDialog has no accessor for its edit field, so it is looked up among the children; if
    // none is found, the query still works without the length limit.
    if (auto* field = query->findChild<QLineEdit*>()) {
        field->setMaxLength(kMaxPathLength);
        field->setAccessibleName(tr("New Path"));
        field->selectAll();
    }
    // Calls `entered` exactly once per finished query, with no value on Cancel, so the asker can
    // tell "no path" from a typed one.
    QObject::connect(query, &QDialog::finished, query, [query, entered = std::move(entered)](int result) {
        entered(result == QDialog::Accepted ? std::optional(query->textValue()) : std::nullopt);
    });
    PresentDialog(query);
}

// Seven of the buttons answer at once. "Save as" only starts the path query and leaves choice_ and
// answered_ untouched until a path comes back.
void TFReWrite::BitBtn1Click(QPushButton* sender) {
    const auto choice = static_cast<TOverwriteChoice>(sender->property(kTag).toInt());
    if (choice != ocSaveAs) {
        Answer(choice);
        return;
    }
    // The answer arrives after this method has returned, when the question may already be gone;
    // hence the QPointer in place of a plain this.
    askNewPath_(this, targetPath_,
                [question = QPointer<TFReWrite>(this)](const std::optional<QString>& entered) {
                    // No path: the question stays open. One closed meanwhile keeps the answer it has.
                    if (!question || question->answered_ || !entered)
                        return;
                    question->targetPath_ = *entered;
                    question->Answer(ocSaveAs);
                });
}

// Both fields are set before done(), because done() emits finished and its handlers read the
// answer right there.
void TFReWrite::Answer(TOverwriteChoice choice) {
    choice_ = choice;
    answered_ = true;
    done(static_cast<int>(choice_) + 1); // any code but Rejected; the answer is Choice()
}

// The base handler is left out on purpose: it closes through reject(), which does nothing here,
// and would then keep the window open.
void TFReWrite::closeEvent(QCloseEvent* event) {
    if (!answered_) // closed by the window manager, not by a button
        Answer(ocCancel);
    event->accept();
}

// QDialog turns Esc into a call of reject(), so the empty body is what keeps the question open.
void TFReWrite::reject() {}

} // namespace lumo
