// The history of the command box: which line "Do It" sends, and when a line joins the history.
#pragma once

#include <QString>
#include <QStringList>

namespace lumo {

struct CommandToSend {
    int historyIndex = -1; // the history item to select and send; -1: nothing to do
    bool appended = false; // the text joined the history as its last item
};

// `text` is the box's text, `selected` the selected history item (-1 for none). Unless the text equals the
// selected item exactly, it is appended to `history` and becomes the selected item.
CommandToSend TakeCommand(QStringList& history, int selected, const QString& text);

} // namespace lumo
