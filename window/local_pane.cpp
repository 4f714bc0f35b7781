#include "window/local_pane.h"

#include "window/remote_pane.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSplitter>
#include <QStorageInfo>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace lumo {

namespace {

constexpr int kImageRole = Qt::UserRole;

// "dd/mm/yyyy" with the locale's own date separator.
QString DateText(const QDateTime& modified) {
    const QString localeFormat = QLocale().dateFormat(QLocale::ShortFormat);
    QChar separator = u'/';
    for (QChar c : localeFormat) {
        if (!c.isLetter()) {
            separator = c;
            break;
        }
    }
    return modified.toLocalTime().toString(QStringLiteral("dd%1MM%1yyyy").arg(separator));
}

} // namespace

LocalPane::LocalPane(QWidget* parent)
    : QWidget(parent), shownDirectory_(QDir::currentPath()),
      button2_(CommandButton(tr("MakeDir"), "Button2", tr("Make Directory"), this)),
      button3_(CommandButton(tr("Remove Dir"), "Button3", tr("Remove Directory"), this)),
      button8_(CommandButton(tr("Rename"), "Button8", tr("Rename file"), this)),
      button9_(CommandButton(tr("Delete"), "Button9", tr("Delete file"), this)),
      button6_(CommandButton(tr("View"), "Button6", tr("View text"), this)),
      button7_(CommandButton(tr("Run"), "Button7", tr("Run application"), this)),
      driveComboBox1_(new QComboBox(this)), speedButton4_(new QToolButton(this)),
      dlbx_(new QTreeWidget(this)), lvLoc_(new QTreeWidget(this)) {
    setObjectName("LocalPane");
    auto* header = HeaderStrip(tr("Local computer"), "Panel8", this);

    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {button2_, button3_, button8_, button9_})
        buttons->addWidget(button);
    buttons->addStretch();

    driveComboBox1_->setObjectName("DriveComboBox1");
    driveComboBox1_->setAccessibleName(tr("Volumes"));
    driveComboBox1_->setToolTip(tr("Select drive"));
    driveComboBox1_->setAccessibleDescription(tr("Select drive"));
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (volume.isValid() && volume.isReady())
            driveComboBox1_->addItem(volume.rootPath(), volume.rootPath());
    }
    speedButton4_->setObjectName("SpeedButton4");
    speedButton4_->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
    speedButton4_->setToolTip(tr("Up One Level"));
    speedButton4_->setAccessibleName(tr("Local up one level"));
    speedButton4_->setAccessibleDescription(tr("Up One Level"));
    dlbx_->setObjectName("dlbx");
    dlbx_->setAccessibleName(tr("Local directories"));
    dlbx_->setToolTip(tr("Directory on local computer"));
    dlbx_->setAccessibleDescription(dlbx_->toolTip());
    dlbx_->setHeaderHidden(true);
    dlbx_->setRootIsDecorated(false);

    auto* driveRow = new QHBoxLayout;
    driveRow->addWidget(driveComboBox1_, 1);
    driveRow->addWidget(speedButton4_);
    auto* directoryColumn = new QWidget(this);
    auto* directoryLayout = new QVBoxLayout(directoryColumn);
    directoryLayout->setContentsMargins(0, 0, 0, 0);
    directoryLayout->addLayout(driveRow);
    directoryLayout->addWidget(dlbx_, 1);

    lvLoc_->setObjectName("lvLoc");
    lvLoc_->setAccessibleName(tr("Local files"));
    lvLoc_->setToolTip(tr("Use the right key of the mouse for the local menu"));
    lvLoc_->setAccessibleDescription(lvLoc_->toolTip());
    lvLoc_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvLoc_->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvLoc_->setRootIsDecorated(false);
    lvLoc_->setUniformRowHeights(true);
    lvLoc_->setContextMenuPolicy(Qt::CustomContextMenu);
    lvLoc_->setHeaderLabels({tr("Filename"), tr("Size"), tr("Date")});
    lvLoc_->setColumnWidth(0, 130);
    lvLoc_->setColumnWidth(1, 75);
    lvLoc_->setColumnWidth(2, 90);
    auto* fileButtons = new QHBoxLayout;
    fileButtons->addWidget(button6_);
    fileButtons->addWidget(button7_);
    fileButtons->addStretch();
    auto* fileColumn = new QWidget(this);
    auto* fileLayout = new QVBoxLayout(fileColumn);
    fileLayout->setContentsMargins(0, 0, 0, 0);
    fileLayout->addLayout(fileButtons);
    fileLayout->addWidget(lvLoc_, 1);

    auto* columns = new QSplitter(Qt::Horizontal, this);
    columns->setObjectName("LocalSplitter");
    columns->setHandleWidth(3);
    columns->addWidget(directoryColumn);
    columns->addWidget(fileColumn);
    columns->setStretchFactor(1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(header);
    layout->addLayout(buttons);
    layout->addWidget(columns, 1);
}

void LocalPane::SetShownDirectory(const QString& directory) {
    shownDirectory_ = QDir::cleanPath(directory);
    FillLocalList();
}

void LocalPane::FillLocalList() {
    FillDirectoryList();
    lvLoc_->setUpdatesEnabled(false);
    lvLoc_->clear();
    const QDir directory(shownDirectory_);
    const QFileInfoList entries =
        directory.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                QDir::DirsFirst | QDir::Name | QDir::IgnoreCase);
    QList<QTreeWidgetItem*> items;
    const QIcon directoryIcon = style()->standardIcon(QStyle::SP_DirIcon);
    const QIcon fileIcon = style()->standardIcon(QStyle::SP_FileIcon);
    for (const QFileInfo& entry : entries) {
        if (entry.fileName().startsWith(u'.'))
            continue;
        const bool isDirectory = entry.isDir();
        auto* item =
            new QTreeWidgetItem({entry.fileName(), isDirectory ? QString() : QString::number(entry.size()),
                                 DateText(entry.lastModified())});
        item->setIcon(0, isDirectory ? directoryIcon : fileIcon);
        item->setData(0, kImageRole, isDirectory ? 0 : 1);
        items.append(item);
    }
    lvLoc_->addTopLevelItems(items);
    lvLoc_->setUpdatesEnabled(true);
}

void LocalPane::FillDirectoryList() {
    dlbx_->clear();
    const QIcon icon = style()->standardIcon(QStyle::SP_DirOpenIcon);
    QStringList levels = shownDirectory_.split(u'/', Qt::SkipEmptyParts);
    QString path = QStringLiteral("/");
    auto* root = new QTreeWidgetItem({path});
    root->setIcon(0, icon);
    root->setData(0, Qt::UserRole, path);
    dlbx_->addTopLevelItem(root);
    int indent = 1;
    for (const QString& level : levels) {
        path = QDir(path).filePath(level);
        auto* item = new QTreeWidgetItem({QString(indent * 2, u' ') + level});
        item->setIcon(0, icon);
        item->setData(0, Qt::UserRole, path);
        dlbx_->addTopLevelItem(item);
        ++indent;
    }
    dlbx_->setCurrentItem(dlbx_->topLevelItem(dlbx_->topLevelItemCount() - 1));
    const QStringList subdirectories =
        QDir(shownDirectory_).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);
    for (const QString& name : subdirectories) {
        auto* item = new QTreeWidgetItem({QString(indent * 2, u' ') + name});
        item->setIcon(0, closed);
        item->setData(0, Qt::UserRole, QDir(shownDirectory_).filePath(name));
        dlbx_->addTopLevelItem(item);
    }
}

} // namespace lumo
