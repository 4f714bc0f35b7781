#include "window/remote_pane.h"

#include "dialogs/plain_caption.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace lumo {

namespace {

constexpr int kImageRole = Qt::UserRole;

bool ListedBefore(const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
    const QByteArray captionA = a->text(0).toUtf8();
    const QByteArray captionB = b->text(0).toUtf8();
    return PaneOrderLess({a->data(0, kImageRole).toInt(), {captionA.constData(), size_t(captionA.size())}},
                         {b->data(0, kImageRole).toInt(), {captionB.constData(), size_t(captionB.size())}});
}

QIcon ImageIcon(const QStyle& style, int image) {
    switch (image) {
    case kDirectoryImage:
        return style.standardIcon(QStyle::SP_DirIcon);
    case kFileImage:
        return style.standardIcon(QStyle::SP_FileIcon);
    default:
        return style.standardIcon(QStyle::SP_DriveNetIcon);
    }
}

} // namespace

QLabel* HeaderStrip(const QString& caption, const char* name, QWidget* parent) {
    auto* header = new QLabel(caption, parent);
    header->setObjectName(name);
    header->setAutoFillBackground(true);
    header->setStyleSheet(QStringLiteral("QLabel { background: navy; color: white; font-weight: bold; "
                                         "padding: 2px; }"));
    return header;
}

QPushButton* CommandButton(const QString& caption, const char* name, const QString& hint, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setAccessibleName(PlainCaption(caption));
    if (!hint.isEmpty()) {
        button->setToolTip(hint);
        button->setAccessibleDescription(hint);
    }
    return button;
}

RemotePane::RemotePane(QWidget* parent)
    : QWidget(parent), panel9_(HeaderStrip(tr("FTP - server"), "Panel9", this)),
      button1_(CommandButton(tr("New Server"), "Button1", tr("New Server"), this)),
      button17_(CommandButton(tr("&Properties"), "Button17", tr("Properties"), this)),
      mkDirFtpBtn_(CommandButton(tr("MakeDir"), "MkDirFTPBtn", tr("Make Directory"), this)),
      rmDirFtpBtn_(CommandButton(tr("RemoveDir"), "RmDirFTPBtn", tr("Remove Directory"), this)),
      button12_(CommandButton(tr("Rename"), "Button12", tr("Rename File"), this)),
      button13_(CommandButton(tr("Delete"), "Button13", tr("Delete file"), this)),
      ftpPathPanel_(new QWidget(this)), ftpPath_(new QComboBox(ftpPathPanel_)),
      upButtonPanel_(new QWidget(ftpPathPanel_)), ftpOneLevelUp_(new QToolButton(upButtonPanel_)),
      ftpView_(new QTreeWidget(this)), commandPanel_(new QWidget(this)), cbCmd_(new QComboBox(commandPanel_)),
      speedButton5_(new QToolButton(commandPanel_)) {
    setObjectName("RemotePane");

    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {button1_, button17_, mkDirFtpBtn_, rmDirFtpBtn_, button12_, button13_})
        buttons->addWidget(button);
    buttons->addStretch();

    ftpPathPanel_->setObjectName("FTPPathPanel");
    ftpPath_->setObjectName("FTPPath");
    ftpPath_->setAccessibleName(tr("Remote path"));
    ftpPath_->setEditable(false);
    upButtonPanel_->setObjectName("FTPUpPanel");
    ftpOneLevelUp_->setObjectName("FTPOneLevelUp");
    ftpOneLevelUp_->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
    ftpOneLevelUp_->setToolTip(tr("Up One Level"));
    ftpOneLevelUp_->setAccessibleName(tr("Remote up one level"));
    ftpOneLevelUp_->setAccessibleDescription(tr("Up One Level"));
    auto* upLayout = new QHBoxLayout(upButtonPanel_);
    upLayout->setContentsMargins(0, 0, 0, 0);
    upLayout->addWidget(ftpOneLevelUp_);
    auto* pathLayout = new QHBoxLayout(ftpPathPanel_);
    pathLayout->setContentsMargins(0, 0, 0, 0);
    pathLayout->setSpacing(0);
    pathLayout->addWidget(ftpPath_);
    pathLayout->addStretch();
    pathLayout->addWidget(upButtonPanel_);
    ftpPathPanel_->hide();

    ftpView_->setObjectName("FTPView");
    ftpView_->setAccessibleName(tr("Remote files"));
    ftpView_->setToolTip(tr("Use the right key of the mouse for the local menu"));
    ftpView_->setAccessibleDescription(ftpView_->toolTip());
    ftpView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ftpView_->setRootIsDecorated(false);
    ftpView_->setUniformRowHeights(true);
    ftpView_->setContextMenuPolicy(Qt::CustomContextMenu);
    ftpView_->setHeaderLabels({tr("Filename"), tr("Size"), tr("Date")});
    ftpView_->setColumnWidth(0, 120);
    ftpView_->setColumnWidth(1, 75);
    ftpView_->setColumnWidth(2, 150);
    ftpView_->headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);

    commandPanel_->setObjectName("CommandPanel");
    cbCmd_->setObjectName("cbCmd");
    cbCmd_->setAccessibleName(tr("Command"));
    cbCmd_->setEditable(true);
    cbCmd_->setInsertPolicy(QComboBox::NoInsert); // "Do It" keeps the history
    cbCmd_->lineEdit()->setAccessibleName(tr("Command"));
    speedButton5_->setObjectName("SpeedButton5");
    speedButton5_->setText(tr("Do It"));
    speedButton5_->setAccessibleName(tr("Do It"));
    auto* commandLayout = new QHBoxLayout(commandPanel_);
    commandLayout->setContentsMargins(0, 0, 0, 0);
    commandLayout->addWidget(speedButton5_);
    commandLayout->addWidget(cbCmd_, 1);
    commandPanel_->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(panel9_);
    layout->addLayout(buttons);
    layout->addWidget(ftpPathPanel_);
    layout->addWidget(ftpView_, 1);
    layout->addWidget(commandPanel_);
    ShowDetails(false);
}

void RemotePane::ShowServerList(const ServerList& list) {
    ftpView_->setUpdatesEnabled(false);
    ftpView_->clear();
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(list.size()));
    const QIcon icon = ImageIcon(*style(), kServerImage);
    for (const ServerEntry& entry : list) {
        auto* item = new QTreeWidgetItem({QString::fromStdString(entry.Name)});
        item->setIcon(0, icon);
        item->setData(0, kImageRole, static_cast<int>(kServerImage));
        items.append(item);
    }
    std::stable_sort(items.begin(), items.end(), ListedBefore);
    ftpView_->addTopLevelItems(items);
    ftpView_->setUpdatesEnabled(true);
}

void RemotePane::ShowListing(const std::vector<TListingEntry>& entries) {
    ftpView_->setUpdatesEnabled(false);
    ftpView_->clear();
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(entries.size()));
    const QIcon directoryIcon = ImageIcon(*style(), kDirectoryImage);
    const QIcon fileIcon = ImageIcon(*style(), kFileImage);
    for (const TListingEntry& entry : entries) {
        auto* item =
            new QTreeWidgetItem({QString::fromStdString(entry.EntryName),
                                 entry.IsDirectory ? QString() : QString::fromStdString(entry.SizeText),
                                 QString::fromStdString(entry.DateText)});
        item->setIcon(0, entry.IsDirectory ? directoryIcon : fileIcon);
        item->setData(0, kImageRole, static_cast<int>(entry.IsDirectory ? kDirectoryImage : kFileImage));
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        items.append(item);
    }
    std::stable_sort(items.begin(), items.end(), ListedBefore);
    ftpView_->addTopLevelItems(items);
    ftpView_->setUpdatesEnabled(true);
}

void RemotePane::ShowPath(const QString& server, const std::string& path) {
    ftpPath_->clear();
    ftpPath_->addItem(tr("SERVER LIST ..."));
    ftpPath_->addItem(server);
    // One item per level; a leading "/" opens no level, and a trailing one adds none.
    std::string_view rest(path);
    if (!rest.empty() && rest.front() == '/')
        rest.remove_prefix(1);
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        ftpPath_->addItem(QString::fromStdString(std::string(rest.substr(0, slash))));
        if (slash == std::string_view::npos)
            break;
        rest.remove_prefix(slash + 1);
    }
    ftpPath_->setCurrentIndex(ftpPath_->count() - 1);
}

void RemotePane::Clear() {
    ftpView_->clear();
}

void RemotePane::ShowDetails(bool details) {
    ftpView_->setHeaderHidden(!details);
    ftpView_->setColumnHidden(1, !details);
    ftpView_->setColumnHidden(2, !details);
}

QString RemotePane::SelectedCaption() const {
    const QTreeWidgetItem* item = ftpView_->currentItem();
    return item && item->isSelected() ? item->text(0) : QString();
}

int RemotePane::SelectedImage() const {
    const QTreeWidgetItem* item = ftpView_->currentItem();
    return item && item->isSelected() ? item->data(0, kImageRole).toInt() : -1;
}

} // namespace lumo
