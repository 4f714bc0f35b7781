/*
 * Carries SFTP packets between the outbox and inbox buffers and the SSH channel, and takes the
 * session from the version exchange to the logged-in state. StartSftp resets the buffers and
 * request slots and sends the first packet; after that StepSftp flushes, reads and dispatches in a
 * loop. A request takes a slot in requests_ with an id and a purpose, and its reply is matched by
 * the id and handed to the handler for that purpose. Handlers queue further packets, which the
 * next flush sends. A call that fails ends the session and changes state_, so callers test state_
 * before they go on.
 */
#include "net/wake_up.h"
#include "sftp/sftp_connection.h"
#include "sftp/sftp_error_text.h"
#include "sftp/ssh_session.h"

#include <cstring>

namespace lumo {

namespace {

// What one step moves at most before it lets the event loop run, and comes back through the wake-up.
constexpr std::size_t kStepBudget = 8 * 1024 * 1024;
constexpr std::string_view kStatvfsExtension = "statvfs@openssh.com";

} // namespace

// Starts from empty buffers and free slots, so nothing of an earlier session on this object is
// taken for part of this one. The inbox memory itself is kept and reused.
void SftpConnection::StartSftp() {
    if (!inbox_)
        inbox_ = std::make_unique<char[]>(kInboxSize);
    inboxStart_ = inboxEnd_ = 0;
    outbox_.clear();
    outboxSent_ = 0;
    requests_ = {};
    requestsOnTheWay_ = 0;
    nextId_ = 1;
    statvfsOffered_ = false;
    versionReceived_ = false;
    SetState(State::Sftp);
    // The INIT packet carries the version where requests carry an id, so it takes no slot in
    // requests_ and requestsOnTheWay_ stays 0.
    writer_.Begin(sftp::kFxpInit);
    writer_.U32(sftp::kVersion);
    writer_.End();
    FlushOutbox();
}

// Sends what waits, reads what came and handles every whole packet, until the channel has nothing more;
// a stream that never pauses is left to the next turn of the event loop after kStepBudget bytes.
void SftpConnection::StepSftp() {
    std::size_t moved = 0;
    while (state_ == State::Sftp) {
        // Flushing first sends what the handlers queued in the previous round before the next
        // read.
        if (!FlushOutbox())
            return;
        const std::int64_t received = ReadChannel();
        if (received < 0 || !DispatchPackets())
            return;
        if (received == 0)
            break;
        moved += static_cast<std::size_t>(received);
        // The inbox holds 4 MiB, so one read adds at most that: a step stops after moving at least
        // 8 and less than 12 MiB.
        if (moved >= kStepBudget) {
            // Bytes that libssh has already taken from the socket raise no new read notification,
            // so the wake-up has to bring the step back for them.
            wakeUp_->Arm();
            break;
        }
    }
    // The last round of handlers may have queued requests after the loop's own flush; without this
    // they would wait for the next notification.
    if (state_ == State::Sftp)
        FlushOutbox();
}

// The packets waiting go to the channel as far as its window lets them; the rest waits for the window to
// open, which a read notification tells.
bool SftpConnection::FlushOutbox() {
    // Each write offers at most 1 MiB: 2.5 MiB waiting goes as 1, 1 and 0.5 MiB if the window
    // allows. outboxSent_ marks how far the channel has got, so the sent part need not be cut from
    // the string after each write.
    while (outboxSent_ < outbox_.size()) {
        const std::size_t rest = outbox_.size() - outboxSent_;
        const int written =
            ssh_channel_write(ssh_->channel, outbox_.data() + outboxSent_,
                              static_cast<std::uint32_t>(std::min<std::size_t>(rest, 1 << 20)));
        if (written < 0) {
            FailFromSsh("Sending to the server failed");
            return false;
        }
        if (written == 0)
            break;
        outboxSent_ += static_cast<std::size_t>(written);
    }
    if (outboxSent_ == outbox_.size()) {
        outbox_.clear();
        outboxSent_ = 0;
    }
    // True means that the session stands, not that the outbox is empty: a full window also ends
    // here.
    return true;
}

void SftpConnection::Kick() {
    if (state_ == State::Sftp && FlushOutbox())
        WatchSocket();
}

// One read from the channel into the inbox's free room: the count, 0 when nothing was there, -1 when the
// session failed (reported).
std::int64_t SftpConnection::ReadChannel() {
    // Moves an unfinished packet to the front once less than 1 MiB is free behind it. With
    // inboxStart_ at 3.5 MiB and inboxEnd_ at 3.6 MiB, 0.1 MiB moves and 3.9 MiB is free.
    // DispatchPackets leaves at most one incomplete packet, of little more than 1 MiB, so there is
    // room for a read each time.
    if (inboxStart_ > 0 && kInboxSize - inboxEnd_ < kMaxPacket) {
        std::memmove(inbox_.get(), inbox_.get() + inboxStart_, inboxEnd_ - inboxStart_);
        inboxEnd_ -= inboxStart_;
        inboxStart_ = 0;
    }
    const auto room = static_cast<std::uint32_t>(kInboxSize - inboxEnd_);
    // The room offered opens the channel's window as far: every reply in flight may be on the way at once.
    const int received = ssh_channel_read_timeout(ssh_->channel, inbox_.get() + inboxEnd_, room, 0, 0);
    if (received == SSH_ERROR) {
        FailFromSsh("Receiving from the server failed");
        return -1;
    }
    if (received > 0) {
        inboxEnd_ += static_cast<std::size_t>(received);
        NoteTraffic();
        return received;
    }
    // Looked at after a read that brought nothing, so packets the server sent before closing are
    // still handled.
    if (ssh_channel_is_eof(ssh_->channel) || ssh_channel_is_closed(ssh_->channel)) {
        Fail(SftpError::ConnectionLost, "The server ended the SFTP session");
        return -1;
    }
    return 0;
}

// Handles every whole packet in the inbox; false once the session has ended.
bool SftpConnection::DispatchPackets() {
    // A handler may end the session, so the state is tested again before each packet.
    while (state_ == State::Sftp) {
        const std::string_view waiting(inbox_.get() + inboxStart_, inboxEnd_ - inboxStart_);
        const std::optional<std::uint32_t> length = sftp::PacketLength(waiting);
        if (!length)
            break;
        // Length 0 would leave no type byte for HandlePacket to read. A length above kMaxPacket is
        // refused before its bytes are awaited, as the inbox is sized on that limit.
        if (*length == 0 || *length > kMaxPacket) {
            Fail(SftpError::Protocol, "The server sent a packet of " + std::to_string(*length) + " bytes");
            return false;
        }
        // The length does not count its own 4 bytes: a packet of length 9 needs 13 bytes here. A
        // shorter rest stays in the inbox until the next read completes it.
        if (waiting.size() < 4 + static_cast<std::size_t>(*length))
            break;
        inboxStart_ += 4 + *length;
        HandlePacket(waiting.substr(4, *length));
    }
    // With nothing left over, the next read gets the whole inbox without a memmove.
    if (inboxStart_ == inboxEnd_)
        inboxStart_ = inboxEnd_ = 0;
    return state_ == State::Sftp;
}

void SftpConnection::HandlePacket(std::string_view packet) {
    sftp::PacketReader reader(packet);
    // Dereferenced without a test because DispatchPackets passes no empty packet.
    const std::uint8_t type = *reader.U8();
    // VERSION answers INIT and has no request id, so it must be caught before the lookup by id.
    if (type == sftp::kFxpVersion && !versionReceived_) {
        HandleVersion(reader);
        return;
    }
    const std::optional<std::uint32_t> id = reader.U32();
    Request* request = id ? FindRequest(*id) : nullptr;
    if (!request) {
        Fail(SftpError::Protocol,
             "The server answered a request that was not made (type " + std::to_string(type) + ")");
        return;
    }
    // The slot is copied and freed before the handler runs: the handler may begin a request that
    // takes this very slot, and it sees requestsOnTheWay_ without the request just answered.
    const Request answered = *request;
    *request = {};
    --requestsOnTheWay_;
    HandleReply(answered, type, reader);
}

void SftpConnection::HandleVersion(sftp::PacketReader& reader) {
    versionReceived_ = true;
    const std::optional<std::uint32_t> version = reader.U32();
    // A packet too short to hold a version is refused as well, and is reported as version 0.
    if (!version || *version < sftp::kVersion) {
        Fail(SftpError::Unsupported,
             "The server speaks SFTP version " + std::to_string(version.value_or(0)) + ", older than 3");
        return;
    }
    // The rest of the packet is pairs of extension name and data. A pair cut short ends the search
    // without failing the login; extensions found before it still count.
    while (!reader.AtEnd()) {
        const std::optional<std::string_view> name = reader.String();
        const std::optional<std::string_view> data = reader.String();
        if (!name || !data)
            break;
        if (*name == kStatvfsExtension)
            statvfsOffered_ = true;
    }
    RequestHome();
}

// One line per purpose: each reply goes to the handler of what its request was for.
void SftpConnection::HandleReply(const Request& request, std::uint8_t type, sftp::PacketReader& reader) {
    switch (request.purpose) {
    // HandlePacket does not lead here, since FindRequest passes over free slots.
    case Purpose::None:
        return Unexpected(type);
    case Purpose::Home:
        return HomeReply(type, reader);
    case Purpose::InitialPath:
        return InitialPathReply(type, reader);
    case Purpose::InitialStat:
        return InitialStatReply(type, reader);
    case Purpose::FolderPath:
        return FolderPathReply(type, reader);
    case Purpose::FolderStat:
        return FolderStatReply(type, reader);
    case Purpose::Simple:
        return SimpleReply(type, reader);
    case Purpose::OpenFolder:
        return OpenFolderReply(type, reader);
    case Purpose::ReadFolder:
        return ReadFolderReply(type, reader);
    case Purpose::LinkTarget:
        return LinkTargetReply(request, type, reader);
    case Purpose::LinkStat:
        return LinkStatReply(request, type, reader);
    case Purpose::CloseFolder:
        return CloseFolderReply(type, reader);
    case Purpose::OpenFile:
        return OpenFileReply(type, reader);
    case Purpose::FileSize:
        return FileSizeReply(type, reader);
    case Purpose::Overlap:
        return OverlapReply(request, type, reader);
    case Purpose::Read:
        return ReadReply(request, type, reader);
    case Purpose::Write:
        return WriteReply(request, type, reader);
    case Purpose::CloseFile:
        return CloseFileReply(type, reader);
    case Purpose::SpaceLeft:
        return SpaceLeftReply(type, reader);
    }
}

// Takes the first free slot and leaves the packet open in outbox_. The caller must add its fields
// and call Send before it begins another request, or the two packets would run into each other.
// Slots are reused in no particular order; the id ties a reply to its request.
sftp::PacketWriter& SftpConnection::BeginRequest(sftp::PacketType type, Purpose purpose, std::int64_t offset,
                                                 std::uint32_t length, std::uint32_t entry) {
    Request* free = nullptr;
    for (Request& request : requests_) {
        if (request.purpose == Purpose::None) {
            free = &request;
            break;
        }
    }
    // The callers keep fewer than kMaxRequests on the way, so a slot is always free.
    const std::uint32_t id = nextId_++;
    *free = {id, purpose, offset, length, entry};
    ++requestsOnTheWay_;
    writer_.Begin(type);
    writer_.U32(id);
    return writer_;
}

// Closes the packet in outbox_ but sends nothing: the bytes leave with the next FlushOutbox, from
// StepSftp or Kick.
void SftpConnection::Send() {
    writer_.End();
}

SftpConnection::Request* SftpConnection::FindRequest(std::uint32_t id) {
    for (Request& request : requests_) {
        // A free slot has id 0, so without the test of its purpose a reply with id 0 would match
        // it. Ids given out start at 1.
        if (request.purpose != Purpose::None && request.id == id)
            return &request;
    }
    return nullptr;
}

// Nothing comes back in two cases: the reply is of another type and the session goes on, or the
// status is malformed and the session has failed.
std::optional<sftp::Status> SftpConnection::StatusOf(std::uint8_t type, sftp::PacketReader& reader) {
    if (type != sftp::kFxpStatus)
        return std::nullopt;
    std::optional<sftp::Status> status = sftp::ReadStatus(reader);
    if (!status)
        Fail(SftpError::Protocol, "The server sent a status without its code");
    return status;
}

SftpError SftpConnection::ErrorOfStatus(const sftp::Status& status) const {
    switch (status.code) {
    case sftp::kFxNoSuchFile:
        return SftpError::NoSuchFile;
    case sftp::kFxPermissionDenied:
        return SftpError::PermissionDenied;
    case sftp::kFxOpUnsupported:
        return SftpError::Unsupported;
    case sftp::kFxNoConnection:
    case sftp::kFxConnectionLost:
        return SftpError::ConnectionLost;
    // Codes without a case of their own, the general failure among them, end up here; StatusWords
    // still names the code.
    default:
        return SftpError::RemoteFailure;
    }
}

std::string SftpConnection::StatusWords(const std::string& what, const sftp::Status& status) const {
    std::string words = what + ": " + SftpStatusText(status.code);
    // The server's message is added when it differs from our text for the code, so the same words
    // do not appear twice. The comparison is exact.
    if (!status.message.empty() && status.message != SftpStatusText(status.code))
        words += " (the server says: " + status.message + ")";
    return words;
}

// The first name of a NAME reply (REALPATH, READLINK); nothing for a status, which `refusal` then holds.
std::optional<std::string> SftpConnection::NameOfReply(std::uint8_t type, sftp::PacketReader& reader,
                                                       sftp::Status& refusal) {
    // After an empty result the caller must look at state_: still Sftp means the server refused
    // and refusal says why, otherwise the session has already failed and been reported.
    if (type == sftp::kFxpStatus) {
        if (const std::optional<sftp::Status> status = StatusOf(type, reader))
            refusal = *status;
        return std::nullopt;
    }
    const std::optional<std::uint32_t> count = reader.U32();
    const std::optional<std::string_view> name = reader.String();
    if (type != sftp::kFxpName || !count || *count == 0 || !name) {
        Unexpected(type);
        return std::nullopt;
    }
    // Copied because the view points into the inbox, which later reads overwrite.
    return std::string(*name);
}

std::optional<sftp::Attributes>
SftpConnection::AttributesOfReply(std::uint8_t type, sftp::PacketReader& reader, sftp::Status& refusal) {
    if (type == sftp::kFxpStatus) {
        if (const std::optional<sftp::Status> status = StatusOf(type, reader))
            refusal = *status;
        return std::nullopt;
    }
    std::optional<sftp::Attributes> attributes = sftp::ReadAttributes(reader);
    if (type != sftp::kFxpAttrs || !attributes)
        Unexpected(type);
    // May hold a value even after Unexpected, when a reply of the wrong type happens to parse as
    // attributes. Callers therefore test state_ before they use the result.
    return attributes;
}

void SftpConnection::Unexpected(std::uint8_t type) {
    Fail(SftpError::Protocol,
         "The server's answer (type " + std::to_string(type) + ") does not fit the request");
}

// REALPATH of "." yields the absolute path of the folder the server starts the session in.
void SftpConnection::RequestHome() {
    BeginRequest(sftp::kFxpRealpath, Purpose::Home).String(".");
    Send();
}

void SftpConnection::HomeReply(std::uint8_t type, sftp::PacketReader& reader) {
    sftp::Status refusal;
    const std::optional<std::string> home = NameOfReply(type, reader, refusal);
    if (!home) {
        if (state_ == State::Sftp)
            Fail(ErrorOfStatus(refusal), StatusWords("The server's start folder", refusal));
        return;
    }
    // Both are set before the initial folder is tried, so the session has a valid current folder
    // if that attempt is refused.
    homeDirectory_ = currentDirectory_ = *home;
    if (initialDirectory_.empty()) {
        LoginDone();
        return;
    }
    BeginRequest(sftp::kFxpRealpath, Purpose::InitialPath).String(JoinPath(initialDirectory_));
    Send();
}

void SftpConnection::InitialPathReply(std::uint8_t type, sftp::PacketReader& reader) {
    sftp::Status refusal;
    const std::optional<std::string> path = NameOfReply(type, reader, refusal);
    if (!path) {
        // A refused initial folder does not fail the login: it is logged and the session stays in
        // the home folder.
        if (state_ == State::Sftp) {
            ReportInfo(SftpInfo::CommandFailed,
                       StatusWords("The initial folder " + initialDirectory_, refusal));
            LoginDone();
        }
        return;
    }
    pendingPath_ = *path;
    // REALPATH resolves a path without telling whether it is a folder, so STAT has to follow.
    BeginRequest(sftp::kFxpStat, Purpose::InitialStat).String(pendingPath_);
    Send();
}

void SftpConnection::InitialStatReply(std::uint8_t type, sftp::PacketReader& reader) {
    sftp::Status refusal;
    const std::optional<sftp::Attributes> attributes = AttributesOfReply(type, reader, refusal);
    if (state_ != State::Sftp)
        return;
    // The folder is refused if STAT fails or the mode shows another kind. If the server sends no
    // permissions, the kind is unknown and the path is accepted.
    if (!attributes)
        ReportInfo(SftpInfo::CommandFailed, StatusWords("The initial folder " + pendingPath_, refusal));
    else if ((attributes->flags & sftp::kAttrPermissions) &&
             sftp::KindOfMode(attributes->permissions) != SftpEntry::Kind::Directory)
        ReportInfo(SftpInfo::CommandFailed, "The initial folder " + pendingPath_ + " is not a folder");
    else
        currentDirectory_ = pendingPath_;
    LoginDone();
}

// loggedIn_ is set before the events, so a handler that asks Connected() already gets true.
void SftpConnection::LoginDone() {
    loggedIn_ = true;
    ReportInfo(SftpInfo::LoggedIn, currentDirectory_);
    Finish(true);
}

} // namespace lumo
