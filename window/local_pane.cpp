/*
 * Builds the local half of the window and keeps its directory tree, volume list and file list in
 * step with shownDirectory_. Navigation goes through SetShownDirectory, which enters the directory
 * before it changes any state, and then through FillLocalList, which renews the watch, the model,
 * the tree and the volume in that order. The tree takes its subdirectories from the filled model,
 * so the model has to be read first. Changes on disk arrive either through the watcher and a
 * settling timer, which cause a full refresh, or through ShowEntryChange, which updates a single
 * item.
 */
#include "window/local_pane.h"

#include "session/remote_name.h"
#include "window/flow_layout.h"
#include "window/remote_pane.h"

#include <QComboBox>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStorageInfo>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cerrno>
#include <climits>
#include <unistd.h>

namespace lumo {

namespace {

constexpr int kPathRole = Qt::UserRole; // QByteArray: the line's directory
// How long the directory stays quiet before a change another program made is shown: a copy of many files
// is read again once, not per file.
constexpr int kChangeSettleMs = 200;

QByteArray WorkingDirectory() {
    QByteArray path(PATH_MAX, '\0');
    // ERANGE means the buffer is too short, so it doubles until the path fits; any other failure
    // falls back to "/".
    while (::getcwd(path.data(), static_cast<std::size_t>(path.size())) == nullptr) {
        if (errno != ERANGE)
            return "/";
        path.resize(path.size() * 2);
    }
    // The buffer is longer than the path, so it is cut at the terminating zero that getcwd wrote.
    path.truncate(static_cast<qsizetype>(qstrlen(path.constData())));
    return path;
}

// `path` as an absolute path from `base`, with "." and ".." resolved by the text and no doubled or trailing
// "/".
QByteArray CleanPath(const QByteArray& base, const QByteArray& path) {
    // With base "/home/a", the path "../b//c/" becomes "/home/a/../b//c/"; the levels left are
    // "home", "b" and "c", giving "/home/b/c". Links are not looked up, so ".." after a link drops
    // the link's name and does not go to its target's parent.
    const QByteArray absolute = path.startsWith('/') ? path : base + '/' + path;
    QList<QByteArray> levels;
    for (const QByteArray& level : absolute.split('/')) {
        if (level.isEmpty() || level == ".")
            continue;
        if (level == "..") {
            // ".." at the root has nothing to remove and stays at "/".
            if (!levels.isEmpty())
                levels.removeLast();
            continue;
        }
        levels.push_back(level);
    }
    QByteArray clean;
    for (const QByteArray& level : levels)
        clean += '/' + level;
    return clean.isEmpty() ? QByteArray("/") : clean;
}

// For display: the result may have control characters escaped, so it must not be turned back into
// a path.
QString Shown(const QByteArray& bytes) {
    return VisibleText(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

} // namespace

// The constructor sets up widgets and connections but reads no directory; the lists stay empty
// until FillLocalList or SetShownDirectory runs. lvLoc_ has to be declared ahead of filter_ in the
// class, because filter_ is made from it.
LocalPane::LocalPane(QWidget* parent)
    : QWidget(parent), shownDirectory_(WorkingDirectory()),
      button2_(CommandButton(tr("MakeDir"), "Button2", tr("Make Directory"), this)),
      button3_(CommandButton(tr("Remove Dir"), "Button3", tr("Remove Directory"), this)),
      button8_(CommandButton(tr("Rename"), "Button8", tr("Rename file"), this)),
      button9_(CommandButton(tr("Delete"), "Button9", tr("Delete file"), this)),
      button6_(CommandButton(tr("View"), "Button6", tr("View text"), this)),
      button7_(CommandButton(tr("Run"), "Button7", tr("Run application"), this)),
      driveComboBox1_(new QComboBox(this)), speedButton4_(new QToolButton(this)),
      dlbx_(new QTreeWidget(this)), lvLoc_(new PaneView(this)),
      filter_(MakeNameFilter(lvLoc_, "LocalFilter", tr("Filter local files"), this)) {
    setObjectName("LocalPane");
    auto* header = HeaderStrip(tr("Local computer"), "Panel8", this);

    auto* buttons = new FlowLayout;
    for (QPushButton* button : {button2_, button3_, button8_, button9_})
        buttons->addWidget(button);

    driveComboBox1_->setObjectName("DriveComboBox1");
    driveComboBox1_->setAccessibleName(tr("Volumes"));
    driveComboBox1_->setToolTip(tr("Select drive"));
    driveComboBox1_->setAccessibleDescription(tr("Select drive"));
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        // The text is for reading, while the item data holds the root in file system bytes, which
        // ShowVolume searches for and VolumeChosen opens.
        if (volume.isValid() && volume.isReady())
            driveComboBox1_->addItem(volume.rootPath(), QFile::encodeName(volume.rootPath()));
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
    dlbx_->setHeaderLabel(tr("Folder")); // hidden, but what a screen reader names the column by
    dlbx_->setHeaderHidden(true);
    dlbx_->setRootIsDecorated(false);
    dlbx_->setItemsExpandable(false); // every level stays open: the list is the path and what lies below
    dlbx_->setIndentation(dlbx_->fontMetrics().averageCharWidth() * 2);
    dlbx_->setUniformRowHeights(true);

    auto* driveRow = new QHBoxLayout;
    driveRow->addWidget(driveComboBox1_, 1);
    driveRow->addWidget(speedButton4_);
    auto* directoryColumn = new QWidget(this);
    auto* directoryLayout = new QVBoxLayout(directoryColumn);
    directoryLayout->setContentsMargins(0, 0, 0, 0);
    directoryLayout->addLayout(driveRow);
    directoryLayout->addWidget(dlbx_, 1);

    proxy_.setSourceModel(&model_);
    lvLoc_->SetModel(&proxy_);
    lvLoc_->setObjectName("lvLoc");
    lvLoc_->setAccessibleName(tr("Local files"));
    lvLoc_->SetListAccessibleName(tr("Local files"));
    lvLoc_->setToolTip(tr("Use the right key of the mouse for the local menu"));
    lvLoc_->setAccessibleDescription(lvLoc_->toolTip());
    lvLoc_->SetColumnWidths(130, 75, 90);
    lvLoc_->SetGridLines(true);
    lvLoc_->SetViewStyle(PaneView::ViewStyle::SmallIcons);
    auto* fileButtons = new FlowLayout;
    fileButtons->addWidget(button6_);
    fileButtons->addWidget(button7_);
    auto* fileColumn = new QWidget(this);
    auto* fileLayout = new QVBoxLayout(fileColumn);
    fileLayout->setContentsMargins(0, 0, 0, 0);
    fileLayout->addLayout(fileButtons);
    fileLayout->addWidget(filter_);
    fileLayout->addWidget(lvLoc_, 1);

    columns_ = new QSplitter(Qt::Horizontal, this);
    columns_->setObjectName("LocalSplitter");
    columns_->setHandleWidth(3);
    columns_->addWidget(directoryColumn);
    columns_->addWidget(fileColumn);
    // Extra width goes to the file column, index 1.
    columns_->setStretchFactor(1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(header);
    layout->addLayout(buttons);
    layout->addWidget(columns_, 1);

    // Each start() begins the interval again: changes at 0, 150 and 300 ms lead to one refresh, at
    // about 500 ms.
    changed_.setSingleShot(true);
    changed_.setInterval(kChangeSettleMs);
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, &changed_, qOverload<>(&QTimer::start));
    connect(&changed_, &QTimer::timeout, this, &LocalPane::RefreshKeepingSelection);
    connect(dlbx_, &QTreeWidget::itemActivated, this, &LocalPane::OpenDirectoryLine);
    connect(dlbx_, &QTreeWidget::itemClicked, this, &LocalPane::DirectoryListClicked);
    // `activated` fires on a user's choice and not on setCurrentIndex, so ShowVolume can move the
    // selection without starting another navigation.
    connect(driveComboBox1_, &QComboBox::activated, this, &LocalPane::VolumeChosen);
}

// Members are destroyed before the QWidget base deletes its children, so left to its parent the
// view would outlive proxy_ and model_.
LocalPane::~LocalPane() {
    delete lvLoc_; // before the model it shows
}

LocalOutcome LocalPane::SetShownDirectory(const QByteArray& directory) {
    // A relative path starts from the shown directory, not from whatever the process's working
    // directory is at the moment.
    const QByteArray path = CleanPath(shownDirectory_, directory);
    // Entering comes before any member changes, so a failure leaves the lists, the filter and
    // shownDirectory_ as they were. errno is stored first, before another call can overwrite it.
    if (::chdir(path.constData()) != 0) {
        const LocalOutcome outcome{errno};
        Report(outcome, tr("Cannot open %1: %2"), path);
        return outcome;
    }
    // Compared before shownDirectory_ is overwritten; opening the same directory again keeps the
    // filter.
    if (path != shownDirectory_)
        filter_->clear(); // a filter narrows the folder it was typed for
    shownDirectory_ = path;
    return FillLocalList();
}

LocalOutcome LocalPane::FillLocalList() {
    // The watch is set before the reading, so a change made while the entries are being read still
    // brings a refresh.
    Watch();
    const LocalOutcome outcome = model_.FillLocalList(shownDirectory_);
    FillDirectoryList();
    ShowVolume();
    emit Filled();
    // A read failure is reported after the lists have been emptied and Filled has gone out; the
    // tree still shows the path down to the directory.
    Report(outcome, tr("Cannot read %1: %2"), shownDirectory_);
    return outcome;
}

void LocalPane::RefreshKeepingSelection() {
    // Names are copied because the fill replaces the items and may give the same entry another row
    // number.
    QList<QByteArray> selected;
    for (const int row : SelectedRows())
        selected.push_back(model_.ItemAt(row).name);
    const int currentRow = lvLoc_->CurrentSourceRow();
    const QByteArray current = currentRow >= 0 ? model_.ItemAt(currentRow).name : QByteArray();
    FillLocalList();
    QList<int> rows;
    int currentAgain = -1;
    for (int row = 0; row < model_.rowCount(); ++row) {
        if (selected.contains(model_.ItemAt(row).name))
            rows.push_back(row);
        // The empty check stands for "there was no current item". An entry that was deleted or
        // renamed matches nothing, so currentAgain stays -1.
        if (!current.isEmpty() && model_.ItemAt(row).name == current)
            currentAgain = row;
    }
    lvLoc_->Select(rows, currentAgain);
}

void LocalPane::Watch() {
    const QString directory = QFile::decodeName(shownDirectory_);
    // A fill of the same directory leaves the watch alone. If the path could not be watched,
    // directories() is empty and the next fill tries again.
    if (watcher_.directories() == QStringList{directory})
        return;
    // removePaths warns when given an empty list.
    if (!watcher_.directories().isEmpty())
        watcher_.removePaths(watcher_.directories());
    watcher_.addPath(directory);
}

void LocalPane::ShowEntryChange(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    // "/tmp/a" splits at 4 into "/tmp" and "a". For "/a" the slash is at 0, so one character is
    // kept to give "/" and not an empty string. The model's own directory is compared too, since
    // before the first fill it does not yet match the pane's.
    if (slash < 0 || path.left(slash > 0 ? slash : 1) != shownDirectory_ ||
        model_.Directory() != shownDirectory_)
        return;
    // The directory list names the shown directory's subdirectories.
    if (model_.UpdateEntry(path.mid(slash + 1)))
        FillDirectoryList();
}

QByteArray LocalPane::ParentDirectory() const {
    const qsizetype slash = shownDirectory_.lastIndexOf('/');
    // "/usr/lib" gives "/usr"; "/usr" and "/" both have their last slash at 0 and give "/".
    return slash <= 0 ? QByteArray("/") : shownDirectory_.left(slash);
}

void LocalPane::FillDirectoryList() {
    dlbx_->setUpdatesEnabled(false);
    // This deletes the old lines, so no QTreeWidgetItem pointer may be kept across a fill.
    dlbx_->clear();
    const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);
    // Each level is a line inside the one above it, so the view indents it (a screen reader hears the
    // level, not spaces).
    const auto addLine = [&](QTreeWidgetItem* above, const QString& text, const QByteArray& path,
                             const QIcon& icon) {
        // A line with a parent joins it at once; the root stays outside the widget until the tree
        // is complete and is then added in one step.
        auto* line = above != nullptr ? new QTreeWidgetItem(above, {text}) : new QTreeWidgetItem({text});
        line->setIcon(0, icon);
        line->setData(0, kPathRole, path);
        return line;
    };
    // For "/usr/lib" the lines read "/", "usr" and "lib" and carry the paths "/", "/usr" and
    // "/usr/lib"; shownLine ends at "lib", which the subdirectories go under.
    QTreeWidgetItem* root = addLine(nullptr, QStringLiteral("/"), "/", open);
    QTreeWidgetItem* shownLine = root;
    QByteArray path;
    for (const QByteArray& level : shownDirectory_.split('/')) {
        if (level.isEmpty())
            continue;
        path += '/' + level;
        shownLine = addLine(shownLine, Shown(level), path, open);
    }
    // The subdirectories in the pane's order, whatever the file list is sorted by or filtered to.
    for (const int source : proxy_.SourceRowsInPaneOrder()) {
        // Stopping at the first file relies on the pane's order putting directories ahead of
        // files.
        if (!model_.IsDirectory(source))
            break;
        addLine(shownLine, model_.ItemAt(source).caption, model_.PathOf(source), closed);
    }
    dlbx_->addTopLevelItem(root);
    // Expansion and the current line need items that are already in the widget, so both come after
    // the root is added. Users cannot expand lines here, so a level left closed would stay hidden.
    dlbx_->expandAll();
    dlbx_->setCurrentItem(shownLine);
    dlbx_->setUpdatesEnabled(true);
}

void LocalPane::ShowVolume() {
    const QByteArray root = QFile::encodeName(QStorageInfo(QFile::decodeName(shownDirectory_)).rootPath());
    // A volume that is not in the list, such as one mounted after the pane was built, leaves the
    // current choice unchanged.
    const int index = driveComboBox1_->findData(root);
    if (index >= 0)
        driveComboBox1_->setCurrentIndex(index);
}

void LocalPane::OpenDirectoryLine(QTreeWidgetItem* line) {
    if (line != nullptr)
        SetShownDirectory(line->data(0, kPathRole).toByteArray());
}

void LocalPane::VolumeChosen(int index) {
    // The move comes before the signal, so a slot that asks for ShownDirectory() gets the new
    // directory when the volume could be entered.
    SetShownDirectory(driveComboBox1_->itemData(index).toByteArray());
    emit DirectoryListClicked();
}

void LocalPane::Report(const LocalOutcome& outcome, const QString& line, const QByteArray& path) {
    // The two-argument arg replaces both places in one pass, so a "%2" inside the path is not
    // taken for the place of the error text.
    if (!outcome.Ok())
        emit Failed(line.arg(Shown(path), outcome.ErrorText()));
}

int LocalPane::SelectedRow() const {
    return lvLoc_->SelectedSourceRow();
}

int LocalPane::SelectedImage() const {
    const int row = SelectedRow();
    // The check has to come before ItemAt, which indexes the vector without a range check.
    return row < 0 ? -1 : model_.ItemAt(row).image;
}

QList<int> LocalPane::SelectedRows() const {
    return lvLoc_->SelectedSourceRows();
}

bool LocalPane::DirectoryLineBelowFirst() const {
    QTreeWidgetItem* line = dlbx_->currentItem();
    // There is no current line while the tree is empty, as before the first fill, and that counts
    // as not below the root.
    return line != nullptr && line != dlbx_->topLevelItem(0);
}

std::vector<TransferItem> LocalPane::SelectedItems() const {
    std::vector<TransferItem> items;
    for (const int row : SelectedRows()) {
        const LocalDirModel::Item& item = model_.ItemAt(row);
        // The raw bytes are passed on, not the caption, so a name that is not UTF-8 still matches
        // its file.
        items.push_back({item.name.toStdString(), item.image == kDirectoryImage});
    }
    return items;
}

} // namespace lumo
