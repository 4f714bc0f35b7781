// What the commands ask of one logged-in session, over FTP (CliSession) or SFTP (SftpCliSession): each
// operation runs to its end and returns whether it succeeded; on false FailureText() says why, in one line,
// and FailureStatus() the exit status of its kind.
#pragma once

#include "ftp/machine_listing.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace lumo::cli {

struct TransferFigures {
    std::int64_t bytes = 0;        // the bytes the engine moved
    std::int64_t milliseconds = 0; // from the request to its completion event
};

class RemoteSession {
public:
    virtual ~RemoteSession() = default;

    // Relative to the login directory unless it starts with "/".
    virtual bool ChangeDirectory(const std::string& directory) = 0;
    virtual bool ListDirectory() = 0;
    // The last listing's entries in the driver's format (listing_output.h).
    virtual void WriteListing(ShownZone zone, std::ostream& out) const = 0;
    // The names of the last listing's entries that are no directories.
    virtual const std::vector<std::string>& ListingFiles() const = 0;
    virtual bool Retrieve(const std::string& remoteName, const std::string& localPath, bool resume,
                          TransferFigures& figures) = 0;
    virtual bool Store(const std::string& localPath, const std::string& remoteName, bool resume,
                       TransferFigures& figures) = 0;
    // Ends the session, waiting a bounded time for the server to close.
    virtual void Quit() = 0;

    virtual const std::string& FailureText() const = 0;
    virtual int FailureStatus() const = 0;
    virtual bool Connected() const = 0;
};

} // namespace lumo::cli
