/*
 * Turns the text of a server list into entries and back, leaving the fields of each line to
 * ParseServerLine and FormatServerLine, and finds entries by name.
 */
#include "stores/server_list.h"

#include "stores/server_line.h"

#include <algorithm>

namespace lumo {

int FindServerEntry(const ServerList& list, std::string_view name) {
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].Name == name)
            return static_cast<int>(i);
    return -1;
}

ServerList ParseServerList(std::string_view text) {
    ServerList list;
    std::size_t start = 0;
    // Strictly less, so a final line end adds no entry: "a\r\n\r\n" gives two entries, the second
    // blank, and an empty text gives none.
    while (start < text.size()) {
        const std::size_t end = std::min(text.find_first_of("\r\n", start), text.size());
        ServerEntry& entry = list.emplace_back();
        ParseServerLine(text.substr(start, end - start), entry); // every line gives an entry
        start = end + 1;
        // Steps over the LF of a CR LF pair, which would otherwise read as a blank line.
        if (end < text.size() && text[end] == '\r' && start < text.size() && text[start] == '\n')
            ++start;
    }
    return list;
}

std::string FormatServerList(const ServerList& list) {
    std::string text;
    for (const ServerEntry& entry : list) {
        text += FormatServerLine(entry);
        text += "\r\n";
    }
    return text;
}

} // namespace lumo
