/*
 * Builds the FTP half of the window and translates between what is selected on screen and what
 * transfers need. Data runs from the model through the sorting proxy to the view, and the view
 * hands back source rows, so a row number here is always an index into the model, whatever the
 * sort or filter. The query methods read the model afresh on each call and keep nothing, so their
 * answers hold only until the next fill. Selections that must outlive a fill are carried as names.
 */
#include "window/remote_pane.h"

#include "dialogs/plain_caption.h"
#include "window/flow_layout.h"
#include "window/path_bar.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace lumo {

QLabel* HeaderStrip(const QString& caption, const char* name, QWidget* parent) {
    auto* header = new QLabel(caption, parent);
    header->setObjectName(name);
    header->setAutoFillBackground(true);
    header->setStyleSheet(QStringLiteral("QLabel { background: navy; color: white; font-weight: bold; "
                                         "padding: 2px; }"));
    return header;
}

// The hint serves as both tooltip and accessible description; an empty hint leaves both unset. The
// accessible name comes from PlainCaption instead of the raw caption, which may hold a "&"
// mnemonic marker.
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

// Members are initialised in the order the header declares them, and several take an earlier one
// as parent or argument: the path panel precedes its combo box, and the view precedes the filter
// made for it. Reordering the declarations would pass pointers that are not set yet.
RemotePane::RemotePane(QWidget* parent)
    : QWidget(parent), panel9_(HeaderStrip(tr("FTP - server"), "Panel9", this)),
      button1_(CommandButton(tr("New Server"), "Button1", tr("New Server"), this)),
      button17_(CommandButton(tr("&Properties"), "Button17", tr("Properties"), this)),
      mkDirFtpBtn_(CommandButton(tr("MakeDir"), "MkDirFTPBtn", tr("Make Directory"), this)),
      rmDirFtpBtn_(CommandButton(tr("RemoveDir"), "RmDirFTPBtn", tr("Remove Directory"), this)),
      button12_(CommandButton(tr("Rename"), "Button12", tr("Rename File"), this)),
      button13_(CommandButton(tr("Delete"), "Button13", tr("Delete file"), this)),
      ftpPathPanel_(new QWidget(this)), ftpPath_(new PathComboBox(ftpPathPanel_)),
      upButtonPanel_(new QWidget(ftpPathPanel_)), ftpOneLevelUp_(new QToolButton(upButtonPanel_)),
      ftpView_(new PaneView(this)),
      filter_(MakeNameFilter(ftpView_, "FTPFilter", tr("Filter remote files"), this)),
      commandPanel_(new QWidget(this)), cbCmd_(new QComboBox(commandPanel_)),
      speedButton5_(new QToolButton(commandPanel_)) {
    setObjectName("RemotePane");

    auto* buttons = new FlowLayout;
    for (QPushButton* button : {button1_, button17_, mkDirFtpBtn_, rmDirFtpBtn_, button12_, button13_})
        buttons->addWidget(button);

    ftpPathPanel_->setObjectName("FTPPathPanel");
    ftpPath_->setObjectName("FTPPath");
    ftpPath_->setAccessibleName(tr("Remote path"));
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
    // Starts hidden, as does the command panel below; both keep their place in the layout and take
    // no space until shown.
    ftpPathPanel_->hide();

    // The proxy gets its source before the view gets the proxy, so the view is attached to a
    // complete chain.
    proxy_.setSourceModel(&model_);
    ftpView_->SetModel(&proxy_);
    ftpView_->setObjectName("FTPView");
    ftpView_->setAccessibleName(tr("Remote files"));
    ftpView_->SetListAccessibleName(tr("Remote files"));
    ftpView_->setToolTip(tr("Use the right key of the mouse for the local menu"));
    ftpView_->setAccessibleDescription(ftpView_->toolTip());
    ftpView_->SetColumnWidths(120, 75, 150);
    ftpView_->SetViewStyle(PaneView::ViewStyle::List);

    commandPanel_->setObjectName("CommandPanel");
    cbCmd_->setObjectName("cbCmd");
    cbCmd_->setAccessibleName(tr("Command"));
    cbCmd_->setEditable(true);
    cbCmd_->setInsertPolicy(QComboBox::NoInsert); // "Do It" keeps the history
    cbCmd_->setCompleter(nullptr);                // what is typed is sent, never a history item it begins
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
    layout->addWidget(filter_);
    // The view alone has a stretch factor here, so it takes the spare height when the pane grows.
    layout->addWidget(ftpView_, 1);
    layout->addWidget(commandPanel_);
}

RemotePane::~RemotePane() {
    // Left to Qt, the view would be deleted as a child by QWidget's destructor, which runs after
    // the members model_ and proxy_ are gone. Deleting it here also removes it from the parent's
    // children, so it is not deleted twice.
    delete ftpView_; // before the model it shows
}

int RemotePane::SelectedRow() const {
    return ftpView_->SelectedSourceRow();
}

int RemotePane::SelectedImage() const {
    const int row = SelectedRow();
    // The check has to come first, because ItemAt does not test its index.
    return row < 0 ? -1 : model_.ItemAt(row).image;
}

QList<int> RemotePane::SelectedRows() const {
    return ftpView_->SelectedSourceRows();
}

TransferItem RemotePane::TransferItemAt(int row) const {
    const RemoteListModel::Item& item = model_.ItemAt(row);
    return {item.name.CaptionBytes(), item.image == kDirectoryImage, item.modified};
}

// Both outputs are overwritten, whatever they held. Names are recorded because a refill may give
// the same entry another row; SelectNames is the counterpart that looks them up again.
void RemotePane::SelectionNames(std::vector<std::string>& selected, std::string& current) const {
    selected.clear();
    for (const int row : SelectedRows())
        selected.push_back(model_.ItemAt(row).name.CaptionBytes());
    const int currentRow = ftpView_->CurrentSourceRow();
    current = currentRow >= 0 ? model_.ItemAt(currentRow).name.CaptionBytes() : std::string();
}

void RemotePane::SelectNames(const std::vector<std::string>& selected, const std::string& current) {
    // With nothing to restore, the view's present selection is left alone instead of being
    // cleared.
    if (selected.empty() && current.empty())
        return;
    QList<int> rows;
    int currentRow = -1;
    for (int row = 0; row < model_.rowCount(); ++row) {
        const std::string caption = model_.ItemAt(row).name.CaptionBytes();
        if (std::find(selected.begin(), selected.end(), caption) != selected.end())
            rows.push_back(row);
        // Names that are no longer listed are passed over, and the current row stays -1 if its
        // name is gone. Should a caption occur twice, every such row is selected but the last one
        // becomes current.
        if (!current.empty() && caption == current)
            currentRow = row;
    }
    ftpView_->Select(rows, currentRow);
}

std::vector<TransferItem> RemotePane::SelectedItems() const {
    std::vector<TransferItem> items;
    for (const int row : SelectedRows())
        items.push_back(TransferItemAt(row));
    return items;
}

std::vector<TransferItem> RemotePane::ItemsInListOrder() const {
    // Whatever the user sorts by or filters: the whole directory, in the pane's own order.
    std::vector<TransferItem> items;
    items.reserve(static_cast<std::size_t>(model_.rowCount()));
    // The proxy supplies the order but the rows index the model, so they can go straight to
    // TransferItemAt.
    for (const int row : proxy_.SourceRowsInPaneOrder())
        items.push_back(TransferItemAt(row));
    return items;
}

// Takes the first file whose caption matches byte for byte; a directory of the same name is
// skipped. A size or minute of -1 is left unset instead of being passed on as a value, while the
// date text is copied even when it could not be read. Without a match the result is a default
// FileFacts.
FileFacts RemotePane::ListedFileFacts(const std::string& name) const {
    for (int row = 0; row < model_.rowCount(); ++row) {
        const RemoteListModel::Item& item = model_.ItemAt(row);
        if (item.image != kFileImage || item.name.CaptionBytes() != name)
            continue;
        FileFacts facts;
        if (item.size >= 0)
            facts.size = item.size;
        if (item.dateKey >= 0)
            facts.minute = item.dateKey;
        facts.dateText = item.dateText;
        return facts;
    }
    return {};
}

// Splits the path at its last slash and requires the folder part to equal the listed directory.
// For "/pub/a.txt" with directory "/pub/", the name is "a.txt" and the folder "/pub"; the
// directory loses its trailing slash and the two match. The comparison is textual, so a relative
// folder does not match an absolute one.
std::optional<std::int64_t> RemotePane::ListedFileSize(const std::string& remotePath,
                                                       const std::string& directory) const {
    const std::size_t slash = remotePath.rfind('/');
    const std::string_view name = slash == std::string::npos ? std::string_view(remotePath)
                                                             : std::string_view(remotePath).substr(slash + 1);
    std::string_view folder =
        slash == std::string::npos ? std::string_view() : std::string_view(remotePath).substr(0, slash);
    std::string_view listed = directory;
    // Stopping at one character keeps the root as "/" instead of trimming it to nothing.
    while (listed.size() > 1 && listed.ends_with('/'))
        listed.remove_suffix(1);
    // "/a.txt" has its only slash at 0, which leaves an empty folder; it stands for the root and
    // must compare equal to "/".
    if (folder.empty())
        folder = "/";
    // A path without a slash skips this test and is taken as a name in the listed directory.
    if (slash != std::string::npos && folder != listed)
        return std::nullopt;
    for (int row = 0; row < model_.rowCount(); ++row) {
        const RemoteListModel::Item& item = model_.ItemAt(row);
        // The first matching file decides: if its size is unknown the answer is none, and later
        // rows are not tried.
        if (item.image == kFileImage && item.name.CaptionBytes() == name)
            return item.size >= 0 ? std::optional(item.size) : std::nullopt;
    }
    return std::nullopt;
}

} // namespace lumo
