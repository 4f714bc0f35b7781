/*
 * Lets the user pick a local directory from a tree or jump to a mounted volume. Both ways end in
 * lbDirChange(), which copies the tree's current directory into result_ and refreshes the label.
 * Until then result_ holds the text given to the constructor, even though the tree already has the
 * working directory selected. OpenLocalDirChoice() wraps the dialog for callers who want only the
 * accepted path.
 */
#include "dialogs/dir_dialog.h"

#include "dialogs/dialog_presentation.h"

#include <QComboBox>
#include <QDir>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStorageInfo>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>

namespace lumo {

TFDir::TFDir(const QString& directory, QWidget* parent)
    : QDialog(parent), result_(directory), model_(new QFileSystemModel(this)), label16_(new QLabel(this)),
      cbDrive_(new QComboBox(this)), lbDir_(new QTreeView(this)) {
    setObjectName("TFDir");
    setWindowTitle(tr("Define Directory"));
    resize(323, 259);

    auto* panel1 = new QWidget(this);
    panel1->setObjectName("Panel1");
    auto* bbDir = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), tr("OK"), panel1);
    bbDir->setObjectName("bbDir");
    bbDir->setAccessibleName(tr("OK"));
    bbDir->setDefault(true);
    auto* bitBtn1 =
        new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), tr("Cancel"), panel1);
    bitBtn1->setObjectName("BitBtn1");
    bitBtn1->setAccessibleName(tr("Cancel"));
    auto* buttons = new QHBoxLayout(panel1);
    buttons->setContentsMargins(2, 2, 2, 2);
    buttons->addStretch();
    buttons->addWidget(bitBtn1);
    buttons->addWidget(bbDir);

    label16_->setObjectName("Label16");
    label16_->setAccessibleName(tr("Chosen directory"));
    // Lets the label shrink below its text, so a long path does not force the dialog wider.
    label16_->setMinimumWidth(1);
    cbDrive_->setObjectName("cbDrive");
    cbDrive_->setAccessibleName(tr("Volumes"));
    // Volumes that are not ready, such as an empty drive, are left out.
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (volume.isValid() && volume.isReady())
            cbDrive_->addItem(volume.rootPath(), volume.rootPath());
    }

    model_->setObjectName("DirectoryModel");
    model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    model_->setRootPath(QDir::rootPath());
    lbDir_->setObjectName("lbDir");
    lbDir_->setAccessibleName(tr("Directories"));
    lbDir_->setModel(model_);
    // Column 0 holds the name; size, type and date are hidden.
    for (int column = 1; column < model_->columnCount(); ++column)
        lbDir_->hideColumn(column);
    lbDir_->header()->hide();
    const QModelIndex start = model_->index(QDir::currentPath());
    lbDir_->setCurrentIndex(start);
    lbDir_->scrollTo(start);
    // findData() gives -1 for a volume not in the list, and the box then shows no selection.
    cbDrive_->setCurrentIndex(cbDrive_->findData(QStorageInfo(QDir::currentPath()).rootPath()));

    auto* panel5 = new QWidget(this);
    panel5->setObjectName("Panel5");
    auto* inner = new QVBoxLayout(panel5);
    inner->addWidget(label16_);
    inner->addWidget(cbDrive_);
    inner->addWidget(lbDir_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(panel1);
    layout->addWidget(panel5, 1);

    connect(bbDir, &QPushButton::clicked, this, &QDialog::accept);
    connect(bitBtn1, &QPushButton::clicked, this, &QDialog::reject);
    // activated() comes only from the user's choice, not from setCurrentIndex(), so setting the
    // box by code never changes result_.
    connect(cbDrive_, &QComboBox::activated, this, &TFDir::cbDriveChange);
    connect(lbDir_, &QTreeView::clicked, this, &TFDir::lbDirChange);
    connect(lbDir_, &QTreeView::activated, this, &TFDir::lbDirChange);
    ShowLabel();
}

// A path the model cannot find leaves the earlier choice as it was.
void TFDir::ChooseDirectory(const QString& path) {
    const QModelIndex index = model_->index(path);
    if (!index.isValid())
        return;
    lbDir_->setCurrentIndex(index);
    // Called directly because setCurrentIndex() emits neither clicked() nor activated(), the two
    // signals that lead here from the tree.
    lbDirChange();
}

void TFDir::cbDriveChange(int index) {
    ChooseDirectory(cbDrive_->itemData(index).toString());
}

void TFDir::lbDirChange() {
    const QModelIndex current = lbDir_->currentIndex();
    if (!current.isValid())
        return;
    // The model uses forward slashes: on Windows C:/Data becomes C:\Data, elsewhere the path stays
    // the same.
    result_ = QDir::toNativeSeparators(model_->filePath(current));
    ShowLabel();
}

// The text depends on the label's current width, so this must run after each change of result_ or
// of the size. The call in the constructor comes before the layout has set that width; the resize
// on first showing corrects it.
void TFDir::ShowLabel() {
    // A long path is shortened to fit; Result() keeps it whole.
    label16_->setText(label16_->fontMetrics().elidedText(result_, Qt::ElideMiddle, label16_->width()));
    label16_->setToolTip(result_);
}

void TFDir::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    ShowLabel();
}

// Cancel calls nothing back, since only accepted() is connected. OK without a pick hands back
// `directory` as it was given.
void OpenLocalDirChoice(const QString& directory, QWidget* parent,
                        std::function<void(const QString&)> chosen) {
    auto* dialog = new TFDir(directory, parent);
    QObject::connect(dialog, &QDialog::accepted, dialog,
                     [dialog, chosen = std::move(chosen)] { chosen(dialog->Result()); });
    PresentDialog(dialog);
}

} // namespace lumo
