/*
 * Downloads and uploads keep several read or write requests in flight, each placed by its own
 * offset. A download opens the local file, then the remote one, asks its size, compares the tail
 * if resumed, and cycles between FillReads and ReadReply. An upload asks the remote size if
 * resumed, then opens and cycles between FillWrites and WriteReply. Once data moves, a failure or
 * abort sets members that stop new requests; replies still on the way are awaited. TransferMayEnd
 * then closes the remote file, and the reply to that leads to EndOfTransfer and the final report.
 */
#include "sftp/sftp_connection.h"
#include "sftp/ssh_session.h"

#include <chrono>
#include <cstring>

namespace lumo {

namespace {

// Progress is reported at most once per this many bytes, and at the end.
constexpr std::int64_t kProgressStep = 1024 * 1024;
// libssh sends a channel's data in SSH packets of the peer's largest size less its own 10 bytes of header
// (OpenSSH's: 32 KiB): a write request that fits one packet is one packet, not a full one and a scrap.
constexpr std::size_t kSshPacketData = 32 * 1024 - 10;
constexpr std::string_view kStatvfsExtension = "statvfs@openssh.com";

std::int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string Bytes(std::int64_t count) {
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

} // namespace

// The local file is opened before the server is asked for anything, so a bad local path costs no
// request. It is not emptied yet: FileSizeReply does that, or ResumeDownload reads its size and
// tail.
void SftpConnection::RetrieveFile(bool resume) {
    const Scope scope(*this);
    if (!AcceptRequest(PendingEvent::FileReceived, Operation::Download))
        return;
    BeginTransfer();
    if (remoteFile_.empty() || localFile_.empty()) {
        ReportError(SftpError::NoSuchFile, "No file to download");
        Finish(false);
        return;
    }
    if (!localFileHandle_.OpenForWriting(localFile_)) {
        ReportError(SftpError::LocalOpen, localFile_ + ": " + localFileHandle_.ErrorText());
        Finish(false);
        return;
    }
    // Nothing to resume in a file that was not there.
    resume_ = resume && !localFileHandle_.Created();
    remotePath_ = JoinPath(remoteFile_);
    requestWords_ = "download " + remotePath_;
    ReportInfo(SftpInfo::Request, requestWords_ + (resume_ ? " (resumed)" : ""));
    BeginRequest(sftp::kFxpOpen, Purpose::OpenFile).String(remotePath_);
    writer_.U32(sftp::kOpenRead);
    writer_.NoAttributes();
    Send();
    Kick();
}

void SftpConnection::StoreFile(bool resume) {
    const Scope scope(*this);
    if (!AcceptRequest(PendingEvent::FileStored, Operation::Upload))
        return;
    BeginTransfer();
    if (remoteFile_.empty() || localFile_.empty()) {
        ReportError(SftpError::NoSuchFile, "No file to upload");
        Finish(false);
        return;
    }
    if (!localFileHandle_.OpenForReading(localFile_)) {
        ReportError(SftpError::LocalOpen, localFile_ + ": " + localFileHandle_.ErrorText());
        Finish(false);
        return;
    }
    // The size is fixed here for the whole upload: bytes added to the file later are not sent, and
    // a file that shrinks makes a read come up short in FillWrites, which fails the transfer.
    endOffset_ = localFileHandle_.Size();
    transferSize_ = endOffset_;
    resume_ = resume;
    remotePath_ = JoinPath(remoteFile_);
    requestWords_ = "upload " + remotePath_;
    ReportInfo(SftpInfo::Request, requestWords_ + (resume_ ? " (resumed)" : ""));
    if (resume_) {
        // Where the remote copy ends, before it is opened.
        BeginRequest(sftp::kFxpStat, Purpose::FileSize).String(remotePath_);
        Send();
    } else {
        OpenForUpload(sftp::kOpenWrite | sftp::kOpenCreate | sftp::kOpenTruncate);
    }
    Kick();
}

// Must run before the local file is opened and resume_ is set, since EndTransfer closes the one
// and clears the other. A size or end of -1 means not known yet.
void SftpConnection::BeginTransfer() {
    EndTransfer();
    bytesTransferred_ = 0;
    transferTime_ = 0;
    transferSize_ = -1;
    startOffset_ = nextOffset_ = 0;
    endOffset_ = -1;
    progressReported_ = 0;
    transferTick_ = NowMs();
}

void SftpConnection::OpenForUpload(std::uint32_t flags) {
    BeginRequest(sftp::kFxpOpen, Purpose::OpenFile).String(remotePath_);
    writer_.U32(flags);
    writer_.NoAttributes();
    Send();
}

void SftpConnection::OpenFileReply(std::uint8_t type, sftp::PacketReader& reader) {
    if (type == sftp::kFxpStatus) {
        const std::optional<sftp::Status> status = StatusOf(type, reader);
        if (!status)
            return;
        // RetrieveFile has opened the local file by now, so a refused download hands it to
        // Discard; an upload's local file is the source and is left out of this.
        if (operation_ == Operation::Download)
            localFileHandle_.Discard(localFile_);
        Refused(ErrorOfStatus(*status), StatusWords(remotePath_, *status));
        return;
    }
    const std::optional<std::string_view> handle = reader.String();
    if (type != sftp::kFxpHandle || !handle) {
        Unexpected(type);
        return;
    }
    handle_ = *handle;
    handleOpen_ = true;
    // An abort while the open was on the way is acted on only now, because the handle the server
    // just gave must still be closed.
    if (aborting_) {
        TransferMayEnd();
        return;
    }
    if (operation_ == Operation::Upload) {
        UploadFrom(startOffset_);
        return;
    }
    BeginRequest(sftp::kFxpFstat, Purpose::FileSize).String(handle_);
    Send();
}

void SftpConnection::FileSizeReply(std::uint8_t type, sftp::PacketReader& reader) {
    sftp::Status refusal;
    const std::optional<sftp::Attributes> attributes = AttributesOfReply(type, reader, refusal);
    if (state_ != State::Sftp)
        return;
    // For a download a refused FSTAT or a missing size is no failure: the size stays -1 and reads
    // go on until the server reports end of file.
    const bool sized = attributes && (attributes->flags & sftp::kAttrSize);
    const auto size = sized ? static_cast<std::int64_t>(attributes->size) : -1;
    if (operation_ == Operation::Upload) {
        UploadResumeFrom(attributes.has_value(), size, refusal);
        return;
    }
    transferSize_ = size;
    if (transferSize_ >= 0)
        ReportInfo(SftpInfo::TransferSize, std::to_string(transferSize_));
    if (aborting_) {
        TransferMayEnd();
        return;
    }
    if (!resume_) {
        if (!localFileHandle_.Truncate(0)) {
            NoteFailure(SftpError::LocalWrite, localFile_ + ": " + localFileHandle_.ErrorText(), true);
            TransferMayEnd();
            return;
        }
        DownloadFrom(0);
        return;
    }
    ResumeDownload();
}

// A resumed download goes on only where the local file is shorter than the remote one and ends with the
// remote file's bytes: the last kResumeOverlap bytes before its end are compared first.
void SftpConnection::ResumeDownload() {
    const std::int64_t held = localFileHandle_.Size();
    // With 700 bytes held and a remote size of 500, the local file cannot be a beginning of the
    // remote one. An unknown size, -1, skips this test and leaves the decision to the overlap.
    if (transferSize_ >= 0 && held > transferSize_) {
        NoteFailure(SftpError::ResumeLonger,
                    "Not resumed: the local file " + localFile_ + " (" + Bytes(held) +
                        ") is longer than the remote file " + remotePath_ + " (" + Bytes(transferSize_) + ")",
                    false);
        TransferMayEnd();
        return;
    }
    startOffset_ = held;
    if (held == transferSize_) {
        ReportInfo(SftpInfo::Note, localFile_ + " is complete already: nothing to download");
        // No read will bring the end of file here, so it is set by hand; otherwise TransferMayEnd
        // would not see the download as done and the handle would stay open.
        endOfFile_ = true;
        TransferMayEnd();
        return;
    }
    const std::int64_t overlap = std::min(held, kResumeOverlap);
    if (overlap == 0) {
        DownloadFrom(held);
        return;
    }
    if (!overlap_)
        overlap_ = std::make_unique<char[]>(kResumeOverlap);
    if (localFileHandle_.ReadAt(held - overlap, overlap_.get(), static_cast<std::size_t>(overlap)) !=
        overlap) {
        NoteFailure(SftpError::LocalRead, localFile_ + ": " + localFileHandle_.ErrorText(), true);
        TransferMayEnd();
        return;
    }
    BeginRequest(sftp::kFxpRead, Purpose::Overlap, held - overlap, static_cast<std::uint32_t>(overlap))
        .String(handle_);
    writer_.U64(static_cast<std::uint64_t>(held - overlap));
    writer_.U32(static_cast<std::uint32_t>(overlap));
    Send();
}

void SftpConnection::OverlapReply(const Request& request, std::uint8_t type, sftp::PacketReader& reader) {
    std::optional<std::string_view> data;
    if (type == sftp::kFxpData)
        data = reader.String();
    else if (!StatusOf(type, reader))
        return;
    if (aborting_) {
        TransferMayEnd();
        return;
    }
    // A status, a short answer and different bytes all count as a mismatch; the size test comes
    // first so that memcmp stays inside both buffers. When the bytes agree, a request at 900 of
    // length 100 lets the download go on at 1000.
    if (!data || data->size() != request.length ||
        std::memcmp(data->data(), overlap_.get(), data->size()) != 0) {
        NoteFailure(SftpError::ResumeMismatch,
                    "Not resumed: the last " + Bytes(request.length) + " of " + localFile_ +
                        " are not the remote file's bytes there; the local file is left as it was",
                    false);
        TransferMayEnd();
        return;
    }
    DownloadFrom(request.offset + request.length);
}

void SftpConnection::DownloadFrom(std::int64_t offset) {
    startOffset_ = nextOffset_ = offset;
    transferTick_ = NowMs();
    FillReads();
    TransferMayEnd();
}

// Keeps kRequestsInFlight reads on the way. Where the size is known they stop there, with one more read at
// the end that must meet it: a file that grew meanwhile is read on.
void SftpConnection::FillReads() {
    while (!endOfFile_ && !aborting_ && !failedMidway_ && requestsOnTheWay_ < kRequestsInFlight) {
        // Take a block of 32768 and a size of 70000: reads start at 0, 32768 and 65536, then
        // nextOffset_ is 98304 and one probe goes out there. An empty remote file gets its probe
        // at 0 at once, and the end-of-file reply ends the download.
        const bool atKnownEnd = transferSize_ >= 0 && nextOffset_ >= transferSize_;
        if (atKnownEnd && endProbeSent_)
            return;
        endProbeSent_ = endProbeSent_ || atKnownEnd;
        BeginRequest(sftp::kFxpRead, Purpose::Read, nextOffset_, kBlock).String(handle_);
        writer_.U64(static_cast<std::uint64_t>(nextOffset_));
        writer_.U32(kBlock);
        Send();
        nextOffset_ += kBlock;
    }
}

void SftpConnection::ReadReply(const Request& request, std::uint8_t type, sftp::PacketReader& reader) {
    if (type == sftp::kFxpStatus) {
        const std::optional<sftp::Status> status = StatusOf(type, reader);
        if (!status)
            return;
        // Reads sent earlier may still bring data after this; they are written as usual, since
        // TransferMayEnd waits for them.
        if (status->code == sftp::kFxEof)
            endOfFile_ = true;
        else
            NoteFailure(ErrorOfStatus(*status), StatusWords(requestWords_, *status), false);
        TransferMayEnd();
        return;
    }
    const std::optional<std::string_view> data = reader.String();
    // More bytes than asked for would be written over the range of the next block.
    if (type != sftp::kFxpData || !data || data->size() > request.length) {
        Unexpected(type);
        return;
    }
    if (!aborting_ && !failedMidway_) {
        if (!localFileHandle_.WriteAt(request.offset, data->data(), data->size())) {
            NoteFailure(localFileHandle_.DiskFull() ? SftpError::DiskFull : SftpError::LocalWrite,
                        localFile_ + ": " + localFileHandle_.ErrorText(), true);
        } else {
            bytesTransferred_ += static_cast<std::int64_t>(data->size());
            if (request.offset + static_cast<std::int64_t>(request.length) >= nextOffset_)
                endProbeSent_ = false; // the end read brought data: the file grew
            // A short read is no end: the rest of the block is asked for again.
            if (data->size() < request.length && !data->empty()) {
                // If 20000 of 32768 bytes at offset 0 arrived, the rest is 12768 bytes at 20000.
                // nextOffset_ stays as it is, because this range was already counted when the
                // block was first asked for.
                const std::int64_t rest = request.offset + static_cast<std::int64_t>(data->size());
                const auto length = static_cast<std::uint32_t>(request.length - data->size());
                BeginRequest(sftp::kFxpRead, Purpose::Read, rest, length).String(handle_);
                writer_.U64(static_cast<std::uint64_t>(rest));
                writer_.U32(length);
                Send();
            }
        }
    }
    ReportProgress();
    FillReads();
    TransferMayEnd();
}

// The sizes decide. With 1000 local bytes, a remote file of 400 is opened without truncation and
// continued at 400, one of 1000 counts as complete, and one of 1200 is refused. A remote file that
// is missing or sends no size is written from the start.
void SftpConnection::UploadResumeFrom(bool exists, std::int64_t remoteSize, const sftp::Status& refusal) {
    if (!exists && refusal.code != sftp::kFxNoSuchFile) {
        Refused(ErrorOfStatus(refusal), StatusWords(remotePath_, refusal));
        return;
    }
    if (!exists || remoteSize < 0) {
        OpenForUpload(sftp::kOpenWrite | sftp::kOpenCreate | sftp::kOpenTruncate);
        return;
    }
    if (remoteSize > endOffset_) {
        Refused(SftpError::ResumeLonger, "Not resumed: the remote file " + remotePath_ + " (" +
                                             Bytes(remoteSize) + ") is longer than the local file " +
                                             localFile_ + " (" + Bytes(endOffset_) + ")");
        return;
    }
    if (remoteSize == endOffset_) {
        ReportInfo(SftpInfo::Note, remotePath_ + " is complete already: nothing to upload");
        // No remote file was opened, so the close reply that leads to EndOfTransfer will not come;
        // the local file is closed and the request finished here.
        localFileHandle_.Close();
        startOffset_ = remoteSize;
        Finish(true);
        return;
    }
    startOffset_ = remoteSize;
    OpenForUpload(sftp::kOpenWrite);
}

// An empty local file gives FillWrites nothing to send, so no write reply would end the transfer;
// the call to TransferMayEnd closes the remote file at once.
void SftpConnection::UploadFrom(std::int64_t offset) {
    startOffset_ = nextOffset_ = offset;
    transferTick_ = NowMs();
    FillWrites();
    TransferMayEnd();
}

// Keeps kRequestsInFlight writes on the way, each read from the file straight into the packet, while the
// channel takes what went before.
void SftpConnection::FillWrites() {
    // The handle travels in each write, so a longer handle leaves less room for data in one SSH
    // packet of 32758 bytes.
    const std::size_t blockLimit = kSshPacketData - sftp::kWriteOverhead - handle_.size();
    while (!aborting_ && !failedMidway_ && nextOffset_ < endOffset_ &&
           requestsOnTheWay_ < kRequestsInFlight && outboxSent_ == outbox_.size()) {
        // If blockLimit were 32000 and kBlock larger, a file of 70000 bytes would go out as 32000,
        // 32000 and 6000.
        const auto length = static_cast<std::uint32_t>(std::min<std::int64_t>(
            static_cast<std::int64_t>(std::min<std::size_t>(blockLimit, kBlock)), endOffset_ - nextOffset_));
        const std::size_t packetStart = outbox_.size();
        sftp::PacketWriter& writer = BeginRequest(sftp::kFxpWrite, Purpose::Write, nextOffset_, length);
        writer.String(handle_);
        writer.U64(static_cast<std::uint64_t>(nextOffset_));
        writer.U32(length);
        char* data = writer.Reserve(length);
        const std::int64_t read = localFileHandle_.ReadAt(nextOffset_, data, length);
        if (read != length) {
            // BeginRequest has already put a packet head in the outbox, a record under the last id
            // and one more on the count. All three are taken back, or a broken packet would be
            // sent and TransferMayEnd would wait for a reply that cannot come.
            outbox_.resize(packetStart);
            *FindRequest(nextId_ - 1) = {};
            --requestsOnTheWay_;
            NoteFailure(
                SftpError::LocalRead,
                localFile_ + ": " +
                    (read < 0 ? localFileHandle_.ErrorText() : "the file got shorter while it was sent"),
                true);
            return;
        }
        Send();
        nextOffset_ += length;
        if (!FlushOutbox())
            return;
    }
}

void SftpConnection::WriteReply(const Request& request, std::uint8_t type, sftp::PacketReader& reader) {
    const std::optional<sftp::Status> status = StatusOf(type, reader);
    if (!status) {
        if (state_ == State::Sftp)
            Unexpected(type);
        return;
    }
    if (status->code == sftp::kFxOk) {
        // A write's reply holds a status and no length, so the length is taken from the request.
        bytesTransferred_ += request.length;
    } else if (!failedMidway_) {
        NoteFailure(ErrorOfStatus(*status),
                    StatusWords(requestWords_ + " at " + std::to_string(request.offset), *status), false);
        // Version 3 has no word for a full disk; OpenSSH's server says "Failure". Its statvfs tells.
        if (status->code == sftp::kFxFailure && statvfsOffered_) {
            // This question counts as a request on the way, which holds TransferMayEnd back until
            // SpaceLeftReply has had its chance to correct the error.
            BeginRequest(sftp::kFxpExtended, Purpose::SpaceLeft).String(kStatvfsExtension);
            writer_.String(remotePath_);
            Send();
        }
    }
    ReportProgress();
    FillWrites();
    TransferMayEnd();
}

void SftpConnection::SpaceLeftReply(std::uint8_t type, sftp::PacketReader& reader) {
    if (type == sftp::kFxpExtendedReply) {
        // f_bsize, f_frsize, f_blocks, f_bfree, f_bavail, ...
        reader.U64();
        const std::optional<std::uint64_t> fragment = reader.U64();
        reader.U64();
        reader.U64();
        const std::optional<std::uint64_t> available = reader.U64();
        // Free space is blocks times fragment size: 0 blocks of 4096 give 0, less than kBlock, so
        // the disk counts as full. The members are set directly because NoteFailure would keep the
        // earlier, vaguer failure.
        if (fragment && available && *available * *fragment < kBlock) {
            failure_ = SftpError::DiskFull;
            failureText_ = "The server's disk is full: " + failureText_;
        }
    } else if (!StatusOf(type, reader)) {
        return;
    }
    TransferMayEnd();
}

// The first failure wins, and later calls change nothing. local chooses the way EndOfTransfer
// reports it: ReportError and Finish for this machine's files, Refused for the server's answers.
void SftpConnection::NoteFailure(SftpError error, const std::string& text, bool local) {
    if (failure_ != SftpError::None)
        return;
    failedMidway_ = true;
    failure_ = error;
    failureText_ = text;
    failureLocal_ = local;
}

// Once nothing of the transfer is on the way, the remote file is closed; its close ends the transfer.
void SftpConnection::TransferMayEnd() {
    if (state_ != State::Sftp || requestsOnTheWay_ > 0)
        return;
    // A download is done at end of file, an upload when its last byte has been sent; the test
    // above has already made sure that the replies are in.
    const bool moved = operation_ == Operation::Download ? endOfFile_ : nextOffset_ >= endOffset_;
    if (!moved && !aborting_ && !failedMidway_)
        return;
    if (handleOpen_) {
        CloseHandle(Purpose::CloseFile);
        return;
    }
    if (!closingHandle_)
        EndOfTransfer();
}

void SftpConnection::CloseFileReply(std::uint8_t type, sftp::PacketReader& reader) {
    handleOpen_ = false;
    closingHandle_ = false;
    const std::optional<sftp::Status> status = StatusOf(type, reader);
    if (!status)
        return;
    // A server may write the last of an upload only at the close, and fail there.
    if (status->code != sftp::kFxOk && operation_ == Operation::Upload)
        NoteFailure(ErrorOfStatus(*status), StatusWords(requestWords_, *status), false);
    EndOfTransfer();
}

void SftpConnection::EndOfTransfer() {
    transferTime_ = NowMs() - transferTick_;
    const bool download = operation_ == Operation::Download;
    // Written bytes may fail to reach the disk as late as the close, so a download's file is
    // closed before success is reported.
    if (!localFileHandle_.Close() && download)
        NoteFailure(localFileHandle_.DiskFull() ? SftpError::DiskFull : SftpError::LocalWrite,
                    localFile_ + ": " + localFileHandle_.ErrorText(), true);
    ReportProgress();
    // A failure noted before or during an abort outranks it: the message then tells the failure,
    // not the stop.
    if (aborting_ && failure_ == SftpError::None) {
        Refused(SftpError::Cancelled, requestWords_ + " stopped after " + Bytes(bytesTransferred_));
        return;
    }
    if (failure_ != SftpError::None) {
        if (failureLocal_) {
            ReportError(failure_, failureText_);
            Finish(false);
        } else {
            Refused(failure_, failureText_);
        }
        return;
    }
    ReportInfo(SftpInfo::TransferDone, requestWords_ + ": " + Bytes(bytesTransferred_) + " in " +
                                           std::to_string(transferTime_) + " ms");
    Finish(true);
}

void SftpConnection::ReportProgress() {
    const std::int64_t done = startOffset_ + bytesTransferred_;
    const bool finished = requestsOnTheWay_ == 0;
    // With replies of 32000 bytes, 32 of them make 1024000 and stay silent; the 33rd makes 1056000
    // and is reported. done is a position in the file, since a resumed transfer counts from
    // startOffset_.
    if (!finished && done - progressReported_ < kProgressStep)
        return;
    progressReported_ = done;
    OnSftpProgress(this, done, transferSize_);
}

// Asks a running listing or transfer to stop. Requests already sent are not taken back, so the
// operation ends only after their replies and the close.
void SftpConnection::Abort() {
    const Scope scope(*this);
    if (state_ == State::Idle)
        return;
    if (!loggedIn_) {
        lastError_ = SftpError::Cancelled;
        lastErrorText_ = "Login stopped";
        ReportInfo(SftpInfo::Note, lastErrorText_);
        quitRequested_ = true;
        return;
    }
    // Folder changes and simple requests are left to run to their reply.
    const bool stoppable = operation_ == Operation::Listing || operation_ == Operation::Download ||
                           operation_ == Operation::Upload;
    if (!busy_ || !stoppable || aborting_)
        return;
    aborting_ = true;
    ReportInfo(SftpInfo::Note, "Stopping: " + requestWords_);
    // With nothing on the way no reply would come to notice the abort, so the end check is called
    // here too.
    if (operation_ == Operation::Listing) {
        ListingMayEnd();
    } else {
        TransferMayEnd();
    }
    Kick();
}

// Forgets the remote handle without sending a CLOSE; closing it on the server is the work of
// TransferMayEnd, which must come first.
void SftpConnection::EndTransfer() {
    localFileHandle_.Close();
    handle_.clear();
    handleOpen_ = closingHandle_ = false;
    endOfFile_ = endProbeSent_ = false;
    resume_ = false;
}

} // namespace lumo
