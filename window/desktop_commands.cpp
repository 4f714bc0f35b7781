// The local pane's "Show in Folder": the selected items, shown in the desktop's file manager.
#include "window/desktop_notifier.h"
#include "window/local_pane.h"
#include "window/main_window.h"

namespace lumo {

void TForm1::ShowInFolderClick() {
    std::string directory = local_->ShownDirectory().toStdString();
    if (!directory.empty() && directory.back() != '/')
        directory += '/';
    std::vector<std::string> paths;
    for (const TransferItem& item : local_->SelectedItems())
        paths.push_back(directory + item.name);
    if (!paths.empty())
        DesktopNotifier::ShowItems(paths);
}

} // namespace lumo
