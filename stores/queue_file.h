// The transfer queue file: $XDG_STATE_HOME/lumoftp/queue (by default ~/.local/state/lumoftp/queue), readable
// by its owner only, replaced whole in one step on every save. Each server's queue is kept apart, so saving
// one leaves the others as they were. A damaged file never stops the program: it is set aside beside
// itself ("queue.damaged-<time>") and the queue starts empty, with a message that says so.
#pragma once

#include "stores/queue_file_format.h"

#include <filesystem>
#include <string>
#include <vector>

namespace lumo {

// $XDG_STATE_HOME/lumoftp/queue, or ~/.local/state/lumoftp/queue where that is unset or relative.
std::filesystem::path QueueFilePath();

struct QueueFileLoad {
    std::vector<ServerQueue> queues;
    // Not empty: what went wrong, for the log (a damaged file set aside, a file that cannot be read).
    std::string message;
};

// The queues the file holds; a missing file holds none.
QueueFileLoad LoadQueueFile(const std::filesystem::path& file);

// The transfers of one server, in place of what the file held for it (none: the server leaves the file).
// Empty on success, else why it failed.
std::string SaveServerQueue(const std::filesystem::path& file, const ServerQueue& queue);

} // namespace lumo
