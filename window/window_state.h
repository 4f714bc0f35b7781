// What the window remembers from one run to the next, in a settings file of the user's own
// ($XDG_CONFIG_HOME/lumoftp/window.conf, else ~/.config/lumoftp/window.conf): its size and place, the
// splitters (the transfer queue's too), both lists' column widths, sort and view styles, and the local folder
// last shown.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace lumo {

struct PaneState {
    QList<int> columnWidths;
    int sortColumn = 0;
    int sortOrder = 0;  // Qt::SortOrder
    int viewStyle = -1; // PaneView::ViewStyle; -1: the pane's own at first
};

struct WindowStateValues {
    QByteArray geometry;
    QByteArray panesSplitter;
    QByteArray logSplitter;
    QByteArray localSplitter;
    PaneState local;
    PaneState remote; // its listing's style: the server list keeps its own
    QByteArray localFolder;
    QByteArray queueSplitter; // the panes above the transfer queue
};

class WindowStateFile {
public:
    explicit WindowStateFile(QString path);
    static QString ForThisUser();

    // What was kept; none when nothing was (the first run, or another file).
    std::optional<WindowStateValues> Load() const;
    void Save(const WindowStateValues& values) const;

private:
    QString path_;
};

} // namespace lumo
