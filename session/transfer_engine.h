// What the transfer queue asks of the FTP engine: the operations of a transfer set and the state it reads
// when a completion arrives. TransferFtpEngine implements it over TLumoFtp; tests use a recording fake.
// Each operation ends with the engine's completion event, which the window hands back to the queue.
#pragma once

#include <cstdint>
#include <string>

namespace lumo {

// Where a download writes: the file at `path` as given, or, with an open directory, the entry `name` inside
// it, opened and created there and never through a link (`path` then names it in reports).
struct DownloadTarget {
    std::string path;
    int directory = -1;
    std::string name;
};

class TransferEngine {
public:
    virtual ~TransferEngine() = default;

    // Upload localFile as remoteFile (ends with OnFileStored).
    virtual void StoreFile(const std::string& localFile, const std::string& remoteFile, bool resume) = 0;
    // Download remoteFile into the local target (ends with OnFileReceived).
    virtual void RetrieveFile(const std::string& remoteFile, const DownloadTarget& local, bool resume) = 0;
    virtual void MakeDirectory(const std::string& path) = 0;   // OnDirectoryCreated
    virtual void ChangeDirectory(const std::string& path) = 0; // OnDirectoryChanged
    virtual void ListDirectory() = 0;                          // OnListingDone
    virtual void Abort() = 0;

    // Logged in, with the control connection open.
    virtual bool Connected() const = 0;
    // The engine's record of the current remote directory.
    virtual std::string CurrentDirectory() const = 0;
    // Outcome of the operation whose completion is being handled.
    virtual bool Success() const = 0;
    // The operation was a resume, refused because the two files do not continue each other.
    virtual bool NotResumed() const = 0;
    virtual std::int64_t BytesTransferred() const = 0;
    // Milliseconds the last transfer's data took.
    virtual std::int64_t TransferTime() const = 0;
};

} // namespace lumo
