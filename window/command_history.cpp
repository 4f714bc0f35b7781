/*
 * Picks the line to send, comparing only with the selected item, so a duplicate elsewhere is
 * appended again.
 */
#include "window/command_history.h"

namespace lumo {

CommandToSend TakeCommand(QStringList& history, int selected, const QString& text) {
    if (text.isEmpty())
        return {};
    if (selected >= 0 && selected < history.size() && history[selected] == text)
        return {selected, false};
    history.append(text);
    return {static_cast<int>(history.size()) - 1, true};
}

} // namespace lumo
