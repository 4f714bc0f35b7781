// The transfer queue file's text: a first line that names the format, then for each server a line that
// names it (host, port, user; never a password) followed by a line per queued transfer. Fields are separated
// by tabs; a tab, CR, LF or "%" inside a path or a reason is written as "%" and two hex digits, so a line
// holds any bytes a path may. A file that does not read back whole is damaged: nothing of it is taken.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumo {

enum class QueueDirection { Upload, Download };
enum class QueueState { Queued, InTransit, Done, Skipped, Failed };

// One file (or a folder still to be expanded into its files) and where it goes.
struct QueuedTransfer {
    QueueDirection direction = QueueDirection::Download;
    std::string localPath;
    std::string remotePath;
    bool folder = false;
    std::int64_t size = -1; // -1: not known yet
    std::int64_t done = 0;
    QueueState state = QueueState::Queued;
    std::string reason; // why it failed or was skipped

    bool operator==(const QueuedTransfer&) const = default;
};

// The account a queue belongs to.
struct QueueServer {
    std::string host;
    std::uint16_t port = 0;
    std::string user;

    bool operator==(const QueueServer&) const = default;
};

struct ServerQueue {
    QueueServer server;
    std::vector<QueuedTransfer> transfers;

    bool operator==(const ServerQueue&) const = default;
};

// A transfer in transit when the queue was written is written as queued: it starts again (resuming).
std::string FormatQueueFile(const std::vector<ServerQueue>& queues);
// Nothing when the text is damaged; `error` then says where. An empty text is an empty queue.
std::optional<std::vector<ServerQueue>> ParseQueueFile(std::string_view text, std::string* error);

} // namespace lumo
