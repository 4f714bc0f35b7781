/*
 * Folder changes, listings and the one-step requests (make, remove, delete, rename) run as chains
 * of SFTP requests and reply handlers. A starting method claims the connection through
 * AcceptRequest, sends the first packet and returns; the reply's handler then sends the next
 * packet or ends the operation. What must outlive one packet is kept in members: pendingPath_ for
 * a folder change, requestWords_ for messages, handle_, listing_ and links_ for a listing. A
 * listing ends when its folder handle is closed and no request is on the way, which ListingMayEnd
 * checks.
 */
#include "sftp/sftp_connection.h"

namespace lumo {

// Runs in three steps: REALPATH here, STAT in FolderPathReply and the switch in FolderStatReply.
// currentDirectory_ is left alone until the last step, so a refused change keeps the old folder.
void SftpConnection::ChangeDirectory(const std::string& name) {
    const Scope scope(*this);
    if (!AcceptRequest(PendingEvent::DirectoryChanged, Operation::ChangeDirectory))
        return;
    pendingPath_ = JoinPath(name);
    ReportInfo(SftpInfo::Request, "change folder to " + pendingPath_);
    BeginRequest(sftp::kFxpRealpath, Purpose::FolderPath).String(pendingPath_);
    Send();
    Kick();
}

void SftpConnection::FolderPathReply(std::uint8_t type, sftp::PacketReader& reader) {
    sftp::Status refusal;
    const std::optional<std::string> path = NameOfReply(type, reader, refusal);
    // If the session left State::Sftp while the reply was read, an empty path is not the server's
    // refusal, so this test must come before the one on path.
    if (state_ != State::Sftp)
        return;
    if (!path) {
        Refused(ErrorOfStatus(refusal), StatusWords(pendingPath_, refusal));
        return;
    }
    pendingPath_ = *path;
    BeginRequest(sftp::kFxpStat, Purpose::FolderStat).String(pendingPath_);
    Send();
}

void SftpConnection::FolderStatReply(std::uint8_t type, sftp::PacketReader& reader) {
    sftp::Status refusal;
    const std::optional<sftp::Attributes> attributes = AttributesOfReply(type, reader, refusal);
    if (state_ != State::Sftp)
        return;
    if (!attributes) {
        Refused(ErrorOfStatus(refusal), StatusWords(pendingPath_, refusal));
        return;
    }
    // A path that exists may still be a file, so the mode decides. A server that sends no
    // permissions gives nothing to judge by, and the path is then taken as a folder.
    if ((attributes->flags & sftp::kAttrPermissions) &&
        sftp::KindOfMode(attributes->permissions) != SftpEntry::Kind::Directory) {
        Refused(SftpError::NotADirectory, pendingPath_ + ": not a folder");
        return;
    }
    currentDirectory_ = pendingPath_;
    ReportInfo(SftpInfo::Reply, "current folder " + currentDirectory_);
    Finish(true);
}

void SftpConnection::MakeDirectory(const std::string& name) {
    const Scope scope(*this);
    if (!AcceptRequest(PendingEvent::DirectoryCreated, Operation::Simple))
        return;
    const std::string path = JoinPath(name);
    requestWords_ = "make folder " + path;
    ReportInfo(SftpInfo::Request, requestWords_);
    BeginRequest(sftp::kFxpMkdir, Purpose::Simple).String(path);
    // MKDIR carries an attribute block after the path, so an empty one is written; without it the
    // packet would be incomplete.
    writer_.NoAttributes();
    Send();
    Kick();
}

void SftpConnection::RemoveDirectory(const std::string& name) {
    SimpleRequest(sftp::kFxpRmdir, PendingEvent::DirectoryDeleted, name, "remove folder ");
}

void SftpConnection::DeleteFile(const std::string& name) {
    SimpleRequest(sftp::kFxpRemove, PendingEvent::FileDeleted, name, "remove file ");
}

// Serves requests that carry a single path and are answered by a bare status. words must end in a
// space, since the path is appended directly: "remove file " and "/a/b" give "remove file /a/b",
// which SimpleReply later reports as "remove file /a/b: done".
void SftpConnection::SimpleRequest(sftp::PacketType type, PendingEvent event, const std::string& name,
                                   const std::string& words) {
    const Scope scope(*this);
    if (!AcceptRequest(event, Operation::Simple))
        return;
    const std::string path = JoinPath(name);
    requestWords_ = words + path;
    ReportInfo(SftpInfo::Request, requestWords_);
    BeginRequest(type, Purpose::Simple).String(path);
    Send();
    Kick();
}

// Version 3's RENAME, which never replaces an existing file on OpenSSH's server.
void SftpConnection::RenameFile(const std::string& oldName, const std::string& newName) {
    const Scope scope(*this);
    if (!AcceptRequest(PendingEvent::FileRenamed, Operation::Simple))
        return;
    const std::string from = JoinPath(oldName);
    const std::string to = JoinPath(newName);
    requestWords_ = "rename " + from + " to " + to;
    ReportInfo(SftpInfo::Request, requestWords_);
    BeginRequest(sftp::kFxpRename, Purpose::Simple).String(from);
    writer_.String(to);
    Send();
    Kick();
}

void SftpConnection::SimpleReply(std::uint8_t type, sftp::PacketReader& reader) {
    const std::optional<sftp::Status> status = StatusOf(type, reader);
    if (state_ != State::Sftp)
        return;
    if (!status) {
        Unexpected(type);
        return;
    }
    if (status->code != sftp::kFxOk) {
        Refused(ErrorOfStatus(*status), StatusWords(requestWords_, *status));
        return;
    }
    ReportInfo(SftpInfo::Reply, requestWords_ + ": done");
    Finish(true);
}

void SftpConnection::ListDirectory() {
    const Scope scope(*this);
    if (!AcceptRequest(PendingEvent::ListingDone, Operation::Listing))
        return;
    // links_ holds positions in listing_, and nextLink_ a position in links_, so all three must
    // start over together.
    listing_.clear();
    links_.clear();
    nextLink_ = 0;
    requestWords_ = "list " + currentDirectory_;
    ReportInfo(SftpInfo::Request, requestWords_);
    BeginRequest(sftp::kFxpOpendir, Purpose::OpenFolder).String(currentDirectory_);
    Send();
    Kick();
}

void SftpConnection::OpenFolderReply(std::uint8_t type, sftp::PacketReader& reader) {
    if (type == sftp::kFxpStatus) {
        const std::optional<sftp::Status> status = StatusOf(type, reader);
        if (status)
            Refused(ErrorOfStatus(*status), StatusWords(requestWords_, *status));
        return;
    }
    const std::optional<std::string_view> handle = reader.String();
    if (type != sftp::kFxpHandle || !handle) {
        Unexpected(type);
        return;
    }
    handle_ = *handle;
    handleOpen_ = true;
    ReadFolder();
}

// Asks for one batch of entries; ReadFolderReply calls it again until the server answers with a
// status. An abort is acted on here, between batches, by closing the handle in place of another
// read.
void SftpConnection::ReadFolder() {
    if (aborting_) {
        CloseHandle(Purpose::CloseFolder);
        return;
    }
    BeginRequest(sftp::kFxpReaddir, Purpose::ReadFolder).String(handle_);
    Send();
}

void SftpConnection::ReadFolderReply(std::uint8_t type, sftp::PacketReader& reader) {
    if (type == sftp::kFxpStatus) {
        const std::optional<sftp::Status> status = StatusOf(type, reader);
        if (!status)
            return;
        // End of file is the normal end. With another status the failure is kept until the handle
        // is closed, and ListingMayEnd then reports it.
        if (status->code != sftp::kFxEof)
            NoteFailure(ErrorOfStatus(*status), StatusWords(requestWords_, *status), false);
        CloseHandle(Purpose::CloseFolder);
        ResolveLinks();
        return;
    }
    const std::optional<std::uint32_t> count = reader.U32();
    if (type != sftp::kFxpName || !count) {
        Unexpected(type);
        return;
    }
    // When the count promises more entries than the packet holds, reading one fails and so does
    // the listing. A count of 0 skips the loop and leads to another READDIR.
    for (std::uint32_t i = 0; i < *count; ++i) {
        const std::optional<std::string_view> name = reader.String();
        const std::optional<std::string_view> longName = reader.String();
        const std::optional<sftp::Attributes> attributes =
            name && longName ? sftp::ReadAttributes(reader) : std::nullopt;
        if (!attributes) {
            Fail(SftpError::Protocol, "The server sent a listing entry that could not be read");
            return;
        }
        if (*name == "." || *name == "..")
            continue;
        listing_.push_back(sftp::EntryFrom(*name, *longName, *attributes));
        // An index stays right while listing_ grows, where a pointer might not. For the names ".",
        // "..", "a" and a link "b", listing_ holds two entries and links_ gets 1.
        if (listing_.back().kind == SftpEntry::Kind::Link)
            links_.push_back(static_cast<std::uint32_t>(listing_.size() - 1));
    }
    ReadFolder();
}

// Each link's target and what is there, a few requests at a time, once the folder has been read.
void SftpConnection::ResolveLinks() {
    // Links go out as pairs, so two places must be free: with a limit of 8, a pair is sent at 6
    // requests on the way but not at 7. Replies call this again to go on from nextLink_.
    while (!aborting_ && nextLink_ < links_.size() && requestsOnTheWay_ + 2 <= kRequestsInFlight) {
        const std::uint32_t entry = links_[nextLink_++];
        const std::string path = JoinPath(listing_[entry].name);
        BeginRequest(sftp::kFxpReadlink, Purpose::LinkTarget, 0, 0, entry).String(path);
        Send();
        BeginRequest(sftp::kFxpStat, Purpose::LinkStat, 0, 0, entry).String(path);
        Send();
    }
}

void SftpConnection::LinkTargetReply(const Request& request, std::uint8_t type, sftp::PacketReader& reader) {
    sftp::Status refusal;
    const std::optional<std::string> target = NameOfReply(type, reader, refusal);
    if (state_ != State::Sftp)
        return;
    // A refused READLINK leaves linkTarget as it was and does not fail the listing.
    if (target)
        listing_[request.entry].linkTarget = *target;
    ResolveLinks();
    ListingMayEnd();
}

void SftpConnection::LinkStatReply(const Request& request, std::uint8_t type, sftp::PacketReader& reader) {
    sftp::Status refusal;
    const std::optional<sftp::Attributes> attributes = AttributesOfReply(type, reader, refusal);
    if (state_ != State::Sftp)
        return;
    // A dangling link, or one to what we may not see, stays of the kind Other.
    if (attributes && (attributes->flags & sftp::kAttrPermissions))
        listing_[request.entry].targetKind = sftp::KindOfMode(attributes->permissions);
    ResolveLinks();
    ListingMayEnd();
}

void SftpConnection::CloseHandle(Purpose purpose) {
    if (!handleOpen_ || closingHandle_)
        return;
    // handleOpen_ stays true until the server answers; this flag keeps a second call from sending
    // another CLOSE meanwhile.
    closingHandle_ = true;
    BeginRequest(sftp::kFxpClose, purpose).String(handle_);
    Send();
}

void SftpConnection::CloseFolderReply(std::uint8_t type, sftp::PacketReader& reader) {
    handleOpen_ = false;
    closingHandle_ = false;
    if (!StatusOf(type, reader))
        return;
    ListingMayEnd();
}

// Called after link and close replies and from Abort, and does nothing until the last of them.
// With three links, nextLink_ must be 3, the close answered and no request left; an abort drops
// the wait for links not yet asked about.
void SftpConnection::ListingMayEnd() {
    if (handleOpen_ || requestsOnTheWay_ > 0 || (!aborting_ && nextLink_ < links_.size()))
        return;
    if (aborting_) {
        listing_.clear();
        Refused(SftpError::Cancelled, "Listing of " + currentDirectory_ + " stopped");
        return;
    }
    if (failure_ != SftpError::None) {
        listing_.clear();
        Refused(failure_, failureText_);
        return;
    }
    ReportInfo(SftpInfo::Reply, requestWords_ + ": " + std::to_string(listing_.size()) + " entries");
    Finish(true);
}

} // namespace lumo
