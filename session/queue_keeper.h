// QueueKeeper: keeps one server's rows of a transfer list in the queue file across restarts. Restore
// appends what the file holds for the server; from then on every change of the list is saved (changes that
// come together are saved once, a moment later; Flush saves at once, as before the program ends).
#pragma once

#include "session/transfer_list.h"
#include "stores/queue_file.h"

#include <QTimer>
#include <chrono>
#include <filesystem>
#include <string>

namespace lumo {

class QueueKeeper {
public:
    static constexpr std::chrono::milliseconds kSaveDelay{500};

    QueueKeeper(TransferList& list, QueueServer server, std::filesystem::path file = QueueFilePath());
    QueueKeeper(const QueueKeeper&) = delete;
    QueueKeeper& operator=(const QueueKeeper&) = delete;
    ~QueueKeeper();

    // Appends the server's rows from the file; a message for the log when the file was damaged or could not
    // be read (the list then starts empty), else empty.
    std::string Restore();
    // Saves now if a change waits; the reason a save failed, else empty.
    std::string Flush();
    // The reason the last save failed; empty when it did not.
    const std::string& LastError() const { return lastError_; }

private:
    void Changed();

    TransferList& list_;
    QueueServer server_;
    std::filesystem::path file_;
    QTimer saveTimer_;
    std::string lastSaved_;
    std::string lastError_;
    std::vector<QMetaObject::Connection> connections_;
};

} // namespace lumo
