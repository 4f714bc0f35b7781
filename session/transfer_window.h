// What the transfer queue asks of the window: the remote pane's entries, the overwrite question, the log,
// the busy states, the local pane and the progress dialog. The main window implements it; tests use a
// recording fake.
#pragma once

#include "session/file_facts.h"
#include "session/overwrite_choice.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lumo {

// One entry of a pane: its name as the file system or the server has it (bytes, not a display text; a
// UNIX link keeps its " -> target"), and whether the pane shows it as a directory.
struct TransferItem {
    std::string name;
    bool isDirectory = false;
    // Seconds since 1970 in UTC where the listing gave the exact time (MLSD's modify fact).
    std::optional<std::int64_t> modified{};

    bool operator==(const TransferItem&) const = default;
};

class TransferWindow {
public:
    // The answer to the overwrite question; `path` is the target's (on ocSaveAs the one the user entered).
    using OverwriteAnswered = std::function<void(TOverwriteChoice choice, const std::string& path)>;

    virtual ~TransferWindow() = default;

    // The remote pane's entries in list order.
    virtual std::vector<TransferItem> RemoteItems() const = 0;
    // The size and time the remote pane's listing gives for its file `name`; nothing known where it lists
    // none by that name.
    virtual FileFacts RemoteFileFacts(const std::string& name) const = 0;
    // The overwrite question about the existing target `conflict` names. It returns at once; the answer
    // comes later, from the event loop, and not at all when the question outlives the window.
    virtual void AskOverwrite(const TransferConflict& conflict, OverwriteAnswered answered) = 0;
    virtual void Log(const std::string& line) = 0;
    // A download wrote this local file or made this directory: the local pane shows the change when the
    // entry lies in the directory it shows (the pane's refill, for one entry).
    virtual void LocalEntryChanged(const std::string& path) = 0;
    virtual void BeginPaneBusy() = 0;
    virtual void EndPaneBusy() = 0;
    virtual void ClearAppBusy() = 0;
    // Create (if none exists) and show the progress dialog, modeless.
    virtual void OpenProgress() = 0;
    // Destroy the progress dialog if it exists, and clear AppBusy.
    virtual void CloseProgress() = 0;
    // The progress dialog's FileDone.
    virtual void ProgressFileDone() = 0;
};

} // namespace lumo
