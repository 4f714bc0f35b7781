/*
 * Keeps the queues of all servers in one file and holds nothing in memory between calls. Loading
 * reads the file whole, up to a size limit, and hands the text to the parser; text that does not
 * parse is renamed out of the way and reported. Saving loads the file again, swaps in one server's
 * queue and writes everything back.
 */
#include "stores/queue_file.h"

#include "stores/server_list_location.h"
#include "stores/whole_file.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <system_error>

namespace lumo {

namespace {

// Far above any real queue; a larger file is taken for damaged.
constexpr std::size_t kMostQueueBytes = std::size_t{256} << 20;

// Finds a free name beside the file. A second damaged file within the same second gets a number:
// "queue.damaged-1700000000", then "queue.damaged-1700000000-1".
std::filesystem::path SetAsideName(const std::filesystem::path& file) {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    std::filesystem::path aside = file;
    aside += ".damaged-" + std::to_string(seconds.count());
    std::error_code ignored;
    // An error while looking counts as "does not exist", which ends the loop instead of letting it
    // run on.
    for (int n = 1; std::filesystem::exists(aside, ignored); ++n) {
        aside = file;
        aside += ".damaged-" + std::to_string(seconds.count()) + "-" + std::to_string(n);
    }
    return aside;
}

// Renames within the folder, so the damaged bytes stay available for a look. Returns the message
// for the log whether or not the rename worked.
std::string SetAside(const std::filesystem::path& file, const std::string& why) {
    const std::filesystem::path aside = SetAsideName(file);
    std::error_code error;
    std::filesystem::rename(file, aside, error);
    if (error)
        return "The transfer queue " + file.string() + " is damaged (" + why +
               ") and could not be set aside: " + error.message() + "; the queue starts empty.";
    return "The transfer queue " + file.string() + " is damaged (" + why + "); it was set aside as " +
           aside.string() + " and the queue starts empty.";
}

} // namespace

std::filesystem::path QueueFilePath() {
    std::filesystem::path base;
    // An empty variable is treated as unset. The path then stays empty, which is not absolute, so
    // the default below covers unset, empty and relative values alike.
    if (const char* stateHome = std::getenv("XDG_STATE_HOME"); stateHome && *stateHome)
        base = stateHome;
    // A relative XDG_STATE_HOME is invalid and ignored, as the XDG rules say.
    if (!base.is_absolute())
        base = HomeDirectory() / ".local" / "state";
    return base / "lumoftp" / "queue";
}

QueueFileLoad LoadQueueFile(const std::filesystem::path& file) {
    QueueFileLoad load;
    const WholeFileRead read = ReadWholeFile(file, kMostQueueBytes);
    if (!read.ok) {
        std::error_code ignored;
        if (std::filesystem::file_size(file, ignored) > kMostQueueBytes)
            load.message = SetAside(file, "too large");
        else
            load.message = "The transfer queue could not be read: " + read.error;
        return load;
    }
    std::string error;
    auto queues = ParseQueueFile(read.contents, &error);
    // Damage in one line gives up the whole file: load.queues stays empty, with no partial result.
    if (!queues) {
        load.message = SetAside(file, error);
        return load;
    }
    load.queues = std::move(*queues);
    return load;
}

std::string SaveServerQueue(const std::filesystem::path& file, const ServerQueue& queue) {
    const QueueFileLoad load = LoadQueueFile(file);
    std::vector<ServerQueue> queues = load.queues;
    // The server's old queue goes and the new one is put at the end, so saving B into A, B, C
    // leaves A, C, B. With no transfers nothing is put back.
    std::erase_if(queues, [&](const ServerQueue& kept) { return kept.server == queue.server; });
    if (!queue.transfers.empty())
        queues.push_back(queue);
    std::error_code error;
    // A folder that already exists is no error here.
    std::filesystem::create_directories(file.parent_path(), error);
    if (error)
        return "The transfer queue's folder " + file.parent_path().string() +
               " could not be made: " + error.message();
    const WholeFileWrite write =
        ReplaceWholeFile(file, FormatQueueFile(queues), NewFilePermissions::OwnerOnly);
    return write.ok ? std::string() : "The transfer queue could not be saved: " + write.error;
}

} // namespace lumo
