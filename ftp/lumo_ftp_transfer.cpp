// The data connection: the listening socket and its PORT argument, listings,
// downloads and uploads, and the abort. A transfer ends when both halves have:
// the data connection (DataHalfDone) and the server's final reply
// (ReplyHalfDone); whichever comes second posts the ready notification.
#include "ftp/lumo_ftp.h"
#include "ftp/reply_text.h"
#include "ftp/socket_error_table.h"
#include "ftp/tick_count.h"

#include <algorithm>
#include <span>

namespace lumo {
namespace {

constexpr std::size_t kMaxListingLine = 1024 * 1024;
// The most calls an upload makes in one go while the socket takes everything, before the other events of
// the loop (other connections, replies, the user's abort) have their turn.
constexpr int kSendBurst = 4;
// A receive always finds room for a whole call in the local file's buffer.
static_assert(TLumoFtp::kDataCall <= LocalTransferFile::kLeastRoom);

} // namespace

void TLumoFtp::RetrieveFile(bool resume) {
    if (!AcceptRequest(PendingEvent::FileReceived, true))
        return;
    if (remoteFile_.empty()) {
        ReportError(FtpError::ftpeNoRemoteFile);
        PostReady();
        return;
    }
    if (localFile_.empty() || !OpenLocalForWriting(resume)) {
        ReportLocalError(FtpError::ftpeLocalOpen);
        PostReady();
        return;
    }
    // Nothing to resume: the download starts from the beginning.
    resume = resume && !localFileHandle_.Created();
    if (resume && !TakeResumeOverlap()) {
        ReportLocalError(FtpError::ftpeLocalRead);
        localFileHandle_.Close();
        PostReady();
        return;
    }
    PlanChecks(false);
    if (resume)
        ChecksumFileStart(localFileHandle_.Size());
    // The file is emptied (or positioned) only once the server starts sending,
    // so a refused download leaves an existing file whole.
    transfer_.localFilePending = true;
    transfer_.emptyLocalFile = !resume;
    Command(transferMode_ == TTransferType::BinaryTransfer ? "TYPE I" : "TYPE A",
            resume ? stResumeGetType : stGetType);
}

bool TLumoFtp::OpenLocalForWriting(bool readable) {
    if (localDirectory_ >= 0)
        return localFileHandle_.OpenForWritingIn(localDirectory_, localName_, readable);
    return localFileHandle_.OpenForWriting(localFile_, readable);
}

// The bytes just before the local file's end, which the server sends again: a resume goes on only where
// they are the same, and nothing is written before they have all come.
bool TLumoFtp::TakeResumeOverlap() {
    const std::int64_t held = localFileHandle_.Size();
    transfer_.resumeOffset = std::max<std::int64_t>(0, held - kResumeOverlap);
    transfer_.overlapLength = held - transfer_.resumeOffset;
    return localFileHandle_.ReadAt(
        transfer_.resumeOffset,
        std::span(resumeOverlap_.data(), static_cast<std::size_t>(transfer_.overlapLength)));
}

// A resumed download goes on only where the local file is shorter than the
// remote one: as long, it needs nothing more; longer, it is not the remote
// file's beginning, and a REST past the end would bring nothing.
void TLumoFtp::ResumeDownloadFrom(std::int64_t remoteSize) {
    const std::int64_t held = localFileHandle_.Size();
    if (remoteSize >= 0 && held >= remoteSize) {
        bytesTransferred_ = 0;
        transferTime_ = 0;
        if (held > remoteSize)
            RefuseResume("the local file (" + std::to_string(held) +
                         " bytes) is longer than the remote file (" + std::to_string(remoteSize) + " bytes)");
        SetState(stIdle);
        PostReady();
        return;
    }
    transfer_.remoteSize = remoteSize;
    WireDownload();
    SendPort(stResumeGetPort);
}

// A resumed upload continues the remote copy only where it is shorter than the local file: as long, it
// needs nothing more; longer, the local file is not its beginning, and it stays as it is. No size (no such
// file, or SIZE unknown to the server): the upload starts over.
void TLumoFtp::ResumeUploadFrom(std::int64_t remoteSize) {
    const std::int64_t held = localFileHandle_.Size();
    if (remoteSize >= 0 && localFileHandle_.IsRegularFile() && remoteSize >= held) {
        bytesTransferred_ = 0;
        transferTime_ = 0;
        if (remoteSize > held)
            RefuseResume("the remote file (" + std::to_string(remoteSize) +
                         " bytes) is longer than the local file (" + std::to_string(held) + " bytes)");
        SetState(stIdle);
        PostReady();
        return;
    }
    transfer_.uploadOffset = std::max<std::int64_t>(0, remoteSize);
    if (transfer_.uploadOffset > 0)
        ChecksumFileStart(transfer_.uploadOffset);
    WireUpload();
    SendPort(stResumePutPort);
}

void TLumoFtp::RefuseResume(const std::string& why) {
    ReportInfo(FtpInfo::ftpiCommandFailed, "Not resumed: " + why);
    success_ = false;
    notResumed_ = true;
}

void TLumoFtp::StoreFile(bool resume) {
    if (!ftpConnected_) {
        // Ends like any refused request, and says so: nothing was stored.
        ReportInfo(FtpInfo::ftpiDisconnected, "");
        pendingEvent_ = PendingEvent::FileStored;
        lastFtpError_ = FtpError::ftpeNone;
        success_ = false;
        PostReady();
        return;
    }
    if (!AcceptRequest(PendingEvent::FileStored, true))
        return;
    if (remoteFile_.empty()) {
        ReportError(FtpError::ftpeNoRemoteFile);
        PostReady();
        return;
    }
    if (localFile_.empty() || !localFileHandle_.OpenForReading(localFile_)) {
        ReportLocalError(FtpError::ftpeLocalOpen);
        PostReady();
        return;
    }
    PlanChecks(true);
    Command(transferMode_ == TTransferType::BinaryTransfer ? "TYPE I" : "TYPE A",
            resume ? stResumePutType : stPutType);
}

// Opens the listening socket on the control connection's local address, on a
// port the system picks, and gives the command that announces it: PORT, or
// EPRT over IPv6, which PORT cannot name. Empty when that failed, which has
// then been reported.
std::string TLumoFtp::PreparePort() {
    listenSocket_->SetIPAddress(GetLocalAddress());
    listenSocket_->SetFtpPort(0);
    listenSocket_->Close();
    listenSocket_->SetAddress(listenSocket_->IPAddress());
    listenSocket_->SetPort(0);
    listenSocket_->CreateSocket();
    if (listenSocket_->LastError() == wsa::kNone)
        listenSocket_->Listen();
    if (listenSocket_->LastError() != wsa::kNone) {
        const SocketErrorMeaning meaning = MeaningOfSocketError(listenSocket_->LastError());
        Fail(meaning.error, std::string(meaning.text));
        return {};
    }
    const std::string address = listenSocket_->GetLocalAddress();
    const std::uint16_t port = listenSocket_->GetLocalPort();
    if (SockAddr().IsIpv6())
        return "EPRT " + ExtendedPortArgument(address, port);
    return "PORT " + PortArgument(address, port);
}

void TLumoFtp::SendPort(FtpState next) {
    if (passive_) {
        RequestPassive(next);
        return;
    }
    const std::string command = PreparePort();
    if (!command.empty())
        Command(command, next);
}

void TLumoFtp::WireListing() {
    dataSocket_->OnRead = SocketNotifyEvent::Member<&TLumoFtp::OnListingRead>(this);
    dataSocket_->OnClose = SocketNotifyEvent::Member<&TLumoFtp::OnListingClose>(this);
    dataSocket_->OnWrite.Reset();
    listenSocket_->OnAccept = SocketNotifyEvent::Member<&TLumoFtp::OnDataAccept>(this);
    listingLines_.clear();
    listingFiles_.clear();
    listingDirectories_.clear();
}

void TLumoFtp::WireDownload() {
    dataSocket_->OnRead = SocketNotifyEvent::Member<&TLumoFtp::OnFileRead>(this);
    dataSocket_->OnClose = SocketNotifyEvent::Member<&TLumoFtp::OnFileClose>(this);
    dataSocket_->OnWrite.Reset();
    listenSocket_->OnAccept = SocketNotifyEvent::Member<&TLumoFtp::OnDataAccept>(this);
}

void TLumoFtp::WireUpload() {
    dataSocket_->OnRead.Reset();
    dataSocket_->OnClose = SocketNotifyEvent::Member<&TLumoFtp::OnFileClose>(this);
    dataSocket_->OnWrite = SocketNotifyEvent::Member<&TLumoFtp::OnUploadWritable>(this);
    listenSocket_->OnAccept = SocketNotifyEvent::Member<&TLumoFtp::OnStoreAccept>(this);
}

// Takes the pending connection into DataSocket. Only the server we talk to may
// deliver data, and only once per transfer: any other connection is closed
// unread and the listener waits on. True when the server's connection is in.
bool TLumoFtp::TakeDataConnection() {
    if (dataSocket_->HasSocket()) {
        TLumoSocket intruder;
        intruder.Accept(*listenSocket_);
        intruder.Close();
        return false;
    }
    dataSocket_->Accept(*listenSocket_);
    if (dataSocket_->LastError() != wsa::kNone) {
        if (!transfer_.aborting)
            Fail(FtpError::ftpeTransfer);
        return false;
    }
    if (!dataSocket_->SockAddr().SameHost(SockAddr())) {
        dataSocket_->Close();
        return false;
    }
    DataConnectionStarts();
    HoldDataUntilTls();
    return ftpConnected_; // a TLS that could not start has ended the session
}

void TLumoFtp::DataConnectionStarts() {
    bytesTransferred_ = 0;
    transfer_.transferTick = TickCountMs();
    transferTime_ = 0;
    NoteActivity();
}

void TLumoFtp::OnDataAccept(TLumoSocket*) {
    if (!TakeDataConnection())
        return;
    success_ = true;
}

// The download's local file is emptied, or positioned for a resume, only once the
// server sends its first byte, or ends a download of nothing with its 2xx: a
// preliminary reply promises data but is none, and the server may fail after it.
void TLumoFtp::StartLocalFile() {
    if (!localFileHandle_.IsOpen() || !transfer_.localFilePending)
        return;
    transfer_.localFilePending = false;
    if (!localFileHandle_.StartWritingAt(transfer_.resumeOffset + transfer_.overlapLength,
                                         transfer_.emptyLocalFile)) {
        ReportLocalError(FtpError::ftpeLocalWrite);
        localFileHandle_.Close();
    }
}

// One receive on the data connection; the count, 0 when nothing came or it failed.
std::int64_t TLumoFtp::DataReceive(char* into, int capacity) {
    const int received = dataSocket_->Receive(into, capacity);
    if (dataSocket_->LastError() != wsa::kNone) {
        if (!transfer_.aborting)
            Fail(FtpError::ftpeTransfer);
        return 0;
    }
    return received;
}

// Data has moved: one reading of the clock serves the reply watch and the transfer time, which it returns.
std::int64_t TLumoFtp::NoteDataMoved() {
    lastActivityTick_ = TickCountMs();
    return lastActivityTick_ - transfer_.transferTick;
}

void TLumoFtp::OnListingRead(TLumoSocket*) {
    transfer_.receivingListing = true;
    const std::int64_t received = DataReceive(dataBuffer_.data(), kDataBlock);
    if (received == 0)
        return;
    NoteActivity();
    bytesTransferred_ += received;
    if (transfer_.listingStopped)
        return;
    if (bytesTransferred_ > maxListingBytes_) {
        StopListing("the listing was stopped past " + std::to_string(maxListingBytes_) +
                    " bytes, the most one listing may bring");
        return;
    }
    // A zero byte is dropped rather than ending the text: entries after it must not be lost.
    const char* data = dataBuffer_.data();
    for (std::int64_t i = 0; i < received; ++i) {
        if (data[i] != '\0')
            transfer_.listingBuffer.push_back(data[i]);
    }
    // A line ends at LF, with or without a CR before it: some servers send LF alone. A CR anywhere else
    // is part of the line. The search resumes where the last one stopped.
    std::size_t start = 0;
    for (std::size_t end; (end = transfer_.listingBuffer.find(
                               '\n', std::max(start, transfer_.listingScanned))) != std::string::npos;) {
        std::size_t length = end - start;
        if (length > 0 && transfer_.listingBuffer[end - 1] == '\r')
            --length;
        TakeListingLine(transfer_.listingBuffer.substr(start, std::min(length, kMaxListingLine)));
        start = end + 1;
        if (transfer_.listingStopped)
            return;
    }
    transfer_.listingBuffer.erase(0, start);
    // A line without end may not grow without bound: its excess is dropped.
    if (transfer_.listingBuffer.size() > kMaxListingLine)
        transfer_.listingBuffer.resize(kMaxListingLine);
    transfer_.listingScanned = transfer_.listingBuffer.size();
}

void TLumoFtp::TakeListingLine(std::string line) {
    if (static_cast<std::int64_t>(listingLines_.size()) >= maxListingLines_) {
        StopListing("the listing was stopped past " + std::to_string(maxListingLines_) +
                    " lines, the most one listing may bring");
        return;
    }
    UpdateTransferTime();
    ReportInfo(FtpInfo::ftpiProgress, line);
    listingLines_.push_back(std::move(line));
    const std::string& kept = listingLines_.back();
    ReportInfo(FtpInfo::ftpiListingLine, kept);
    if (transfer_.machineListing) {
        TakeMachineListingLine(kept);
        return;
    }
    TListingEntry entry;
    if (transfer_.listingParser.ParseListingLine(serverType_, kept, entry))
        (entry.IsDirectory ? listingDirectories_ : listingFiles_).push_back(entry.EntryName);
}

// A line of MLSD sorted by its type fact: the directory itself and its parent are no entries, and a link
// goes with the directories as LIST's rule puts it, named "name -> target".
void TLumoFtp::TakeMachineListingLine(const std::string& line) {
    MachineEntry& entry = transfer_.machineEntry;
    if (!ParseMachineListingLine(line, entry))
        return;
    switch (entry.type) {
    case MachineEntryType::File:
        listingFiles_.push_back(entry.name);
        return;
    case MachineEntryType::Directory:
        listingDirectories_.push_back(entry.name);
        return;
    case MachineEntryType::Link:
        listingDirectories_.push_back(entry.name + " -> " + entry.linkTarget);
        return;
    case MachineEntryType::CurrentDirectory:
    case MachineEntryType::ParentDirectory:
    case MachineEntryType::Other:
        return;
    }
}

// A listing past its caps is stopped like a Stop, and its data connection given up, so a server that goes
// on sending is not read; the listing fails with what it holds so far.
void TLumoFtp::StopListing(const std::string& why) {
    transfer_.listingStopped = true;
    ReportError(FtpError::ftpeTransfer, why);
    Abort();
    if (transfer_.aborting)
        AbandonDataConnection();
}

void TLumoFtp::OnListingClose(TLumoSocket*) {
    if (DataConnectionBroke())
        return;
    // Read until nothing is left, then take a last line that lacks its CR LF.
    if (!DrainDataConnection())
        return;
    if (!transfer_.listingBuffer.empty() && !transfer_.listingStopped) {
        TakeListingLine(std::move(transfer_.listingBuffer));
        transfer_.listingBuffer.clear();
    }
    UpdateTransferTime();
    CloseDataSockets();
    ReportInfo(FtpInfo::ftpiListingReady, "Listing ready");
    ReportInfo(FtpInfo::ftpiTransferDone, "Transfer done");
    transfer_.receivingListing = false;
    DataHalfDone();
}

// One receive of up to a call's worth, straight into the local file's buffer. Once a write error has
// closed the file, the rest of the download goes into DataBuffer to be counted and dropped.
void TLumoFtp::OnFileRead(TLumoSocket*) {
    if (transfer_.overlapChecked < transfer_.overlapLength) {
        CompareOverlap();
        return;
    }
    const std::span<char> room = localFileHandle_.WriteSpace();
    const bool intoFile = !room.empty();
    const std::int64_t received =
        intoFile ? DataReceive(room.data(), static_cast<int>(std::min<std::size_t>(room.size(), kDataCall)))
                 : DataReceive(dataBuffer_.data(), kDataBlock);
    if (received == 0)
        return;
    bytesTransferred_ += received;
    transferTime_ = NoteDataMoved();
    ReportInfo(FtpInfo::ftpiProgress, std::string());
    if (!intoFile)
        return;
    StartLocalFile();
    if (localFileHandle_.IsOpen() && !localFileHandle_.Commit(static_cast<std::size_t>(received))) {
        // The download runs to its end; later data is counted but not written.
        ReportLocalError(FtpError::ftpeLocalWrite);
        localFileHandle_.Close();
    }
}

// A resume's first bytes are those the local file ends with: compared, never written. Where one differs,
// the server did not continue where asked (it ignored REST) or the remote file has changed since: the
// download stops, and the local file stays exactly as it was.
void TLumoFtp::CompareOverlap() {
    const std::int64_t left = transfer_.overlapLength - transfer_.overlapChecked;
    const std::int64_t received =
        DataReceive(dataBuffer_.data(), static_cast<int>(std::min<std::int64_t>(left, kDataBlock)));
    if (received == 0)
        return;
    bytesTransferred_ += received;
    transferTime_ = NoteDataMoved();
    ReportInfo(FtpInfo::ftpiProgress, std::string());
    const char* held = resumeOverlap_.data() + transfer_.overlapChecked;
    if (std::equal(dataBuffer_.data(), dataBuffer_.data() + received, held)) {
        transfer_.overlapChecked += received;
        return;
    }
    transfer_.overlapChecked = transfer_.overlapLength;
    transfer_.localFilePending = false;
    localFileHandle_.Close();
    const std::int64_t end = transfer_.resumeOffset + transfer_.overlapLength;
    RefuseResume("the remote file's bytes before " + std::to_string(end) +
                 " differ from the local file's (the server did not continue where asked, or the remote file "
                 "has changed); the local file was left as it was");
    Abort();
}

void TLumoFtp::OnFileClose(TLumoSocket*) {
    if (DataConnectionBroke())
        return;
    if (!DrainDataConnection())
        return;
    UpdateTransferTime();
    CloseDataSockets();
    // Data may end before the server has said whether it accepts RETR: the
    // file then waits, untouched, for that reply.
    if (!transfer_.localFilePending)
        CloseLocalFile();
    ReportInfo(FtpInfo::ftpiTransferDone, "Transfer done");
    DataHalfDone();
}

void TLumoFtp::OnStoreAccept(TLumoSocket*) {
    if (!TakeDataConnection())
        return;
    if (!transfer_.dataAwaitsTls)
        UploadConnectionReady();
}

void TLumoFtp::UploadConnectionReady() {
    transfer_.uploadAccepted = true;
    if (transfer_.storPreliminary)
        PostMessage(kMsgSendFile);
}

// Data goes out only once the server has accepted STOR: some servers connect
// before that, and bytes sent early are lost or refused.
void TLumoFtp::UploadMayStart() {
    transfer_.storPreliminary = true;
    if (transfer_.uploadAccepted)
        PostMessage(kMsgSendFile);
}

// Posted once the server has accepted STOR and its data connection can carry bytes, and after an abort.
void TLumoFtp::SendFile() {
    if (!transfer_.uploadAccepted || !dataSocket_->HasSocket())
        return;
    if (transfer_.uploadStarted || StartUpload())
        ContinueUpload();
}

// The upload's size (a file smaller at its end than this has shrunk under us) and where it starts. False
// when the file cannot be read from there, which has ended the upload.
bool TLumoFtp::StartUpload() {
    transfer_.uploadStarted = true;
    transfer_.uploadSize = localFileHandle_.Size();
    // A pipe or a device has no size to announce.
    if (localFileHandle_.IsRegularFile())
        ReportInfo(FtpInfo::ftpiTransferSize, std::to_string(transfer_.uploadSize));
    if (transfer_.uploadOffset == 0 || localFileHandle_.SeekForReading(transfer_.uploadOffset))
        return true;
    UploadReadFailed("");
    return false;
}

void TLumoFtp::OnUploadWritable(TLumoSocket*) {
    if (transfer_.uploadStarted)
        ContinueUpload();
}

// Sends the local file on, a call's worth at a time straight from the file's read-ahead, until a send
// would block (the socket's write notification goes on from there) or a burst of calls has gone (a write
// notification asked for goes on, once the other events have had their turn).
void TLumoFtp::ContinueUpload() {
    for (int call = 0; call < kSendBurst; ++call) {
        if (transfer_.aborting) {
            bytesTransferred_ = transfer_.uploadSent;
            success_ = false;
            FinishUpload();
            return;
        }
        // Ended meanwhile: shut down, failed, or refused by the server.
        if (shutDown_ || !dataSocket_->HasSocket())
            return;
        std::span<const char> ahead;
        if (!localFileHandle_.ReadAhead(ahead)) {
            UploadReadFailed("");
            return;
        }
        if (ahead.empty()) {
            ReportBlocksSent(transfer_.uploadSent, TickCountMs() - transfer_.transferTick, true);
            if (localFileHandle_.Size() >= transfer_.uploadSize)
                FinishUpload();
            else
                UploadReadFailed("it became shorter while it was sent");
            return;
        }
        const int length = static_cast<int>(std::min<std::size_t>(ahead.size(), kDataCall));
        const int count =
            dataSocket_->Send(ahead.data(), length, transfer_.uploadSent + length < transfer_.uploadSize);
        if (dataSocket_->LastError() != wsa::kNone) {
            bytesTransferred_ = transfer_.uploadSent;
            if (!transfer_.aborting)
                Fail(FtpError::ftpeTransfer);
            return;
        }
        if (count == 0)
            return;
        localFileHandle_.Consume(static_cast<std::size_t>(count));
        transfer_.uploadSent += count;
        ReportBlocksSent(transfer_.uploadSent, NoteDataMoved(), false);
    }
    dataSocket_->RequestWriteNotification();
}

// The whole file has gone, or the upload was aborted.
void TLumoFtp::FinishUpload() {
    if (transfer_.dataDone)
        return;         // an abort over TLS gave the data connection up
    CloseDataSockets(); // tells the server the file is complete
    CloseLocalFile();
    UpdateTransferTime();
    ReportInfo(FtpInfo::ftpiTransferDone, "Transfer done");
    DataHalfDone();
}

// The file vanished or shrank under us: end the upload, not the session.
void TLumoFtp::UploadReadFailed(const std::string& why) {
    bytesTransferred_ = transfer_.uploadSent;
    ReportLocalError(FtpError::ftpeLocalRead, why);
    CloseLocalFile();
    CloseDataSockets();
    success_ = false;
    DataHalfDone();
}

// Progress of an upload: one report per 2048 bytes of the file sent, with the count that a loop of one
// block per send shows (the last block holds the rest, reported once the file has ended), whatever the
// size of the calls. After an abort the reports stop.
void TLumoFtp::ReportBlocksSent(std::int64_t sent, std::int64_t elapsed, bool fileEnded) {
    while (!transfer_.aborting) {
        if (bytesTransferred_ + kDataBlock <= sent)
            bytesTransferred_ += kDataBlock;
        else if (fileEnded && bytesTransferred_ < sent)
            bytesTransferred_ = sent;
        else
            return;
        ReportInfo(FtpInfo::ftpiProgress, std::string());
        transferTime_ = elapsed;
    }
}

// Only a running transfer can be aborted: a flag left over from a Stop with
// nothing running would cut short the next transfer.
void TLumoFtp::Abort() {
    if (busy_ && state_ == stDataConnect) {
        // Nothing has been asked of the server yet: the connect is given up, and nothing more.
        CloseDataSockets();
        CloseLocalFile();
        success_ = false;
        SetState(stIdle);
        PostReady();
        return;
    }
    const bool transferRunning = busy_ && (state_ == stList || state_ == stRetr || state_ == stStor);
    if (transfer_.aborting || !transferRunning)
        return;
    transfer_.aborting = true;
    // The server owes the transfer's final reply and the reply to ABOR; the
    // transfer ends only after both, so neither lands on the next command.
    transfer_.abortRepliesOwed = transfer_.replyDone ? 1 : 2;
    // A final reply already in still leaves ABOR's own to come: the transfer waits for that one.
    transfer_.replyDone = false;
    // An upload ends from the event loop, even while its socket takes nothing more.
    if (transfer_.uploadStarted)
        PostMessage(kMsgSendFile);
    if (TlsEstablished()) {
        // TLS has no urgent data, and Telnet bytes inside it would only confuse the server: ABOR goes
        // plain, in band. A server reads it only between writes, so the data connection is given up here.
        SendLine("ABOR");
        AbandonDataConnection();
        return;
    }
    static constexpr char kInterruptProcess[] = {'\xFF', '\xF4'};
    static constexpr char kDataMark[] = {'\xFF', '\xF2'};
    if (!SendControl({kInterruptProcess, 2}, false) || !SendControl({kDataMark, 2}, true))
        return;
    // No second Data Mark after ABOR: servers read it as the start of the next command.
    SendLine("ABOR");
}

// The data connection is closing: its read handler takes what it still holds, until a read brings
// nothing. False when that ended the session.
bool TLumoFtp::DrainDataConnection() {
    while (dataSocket_->OnRead && dataSocket_->HasSocket() && ftpConnected_) {
        const std::int64_t count = bytesTransferred_;
        dataSocket_->OnRead(dataSocket_.get());
        if (bytesTransferred_ == count)
            break;
    }
    return ftpConnected_;
}

// A data connection reset by the server is a failed receive, not the end of the data.
bool TLumoFtp::DataConnectionBroke() {
    if (dataSocket_->LastError() == wsa::kNone || transfer_.aborting)
        return false;
    // Over TLS a close without close_notify is such a reset: the data may have been cut short.
    Fail(FtpError::ftpeTransfer, dataProtected_ ? DataFailureText() : "Error");
    return true;
}

void TLumoFtp::TransferRefused() {
    CloseDataSockets();
    CloseLocalFile();
    ReportInfo(FtpInfo::ftpiCommandFailed, refusalNote_);
    success_ = false;
    PostReady();
}

void TLumoFtp::DataHalfDone() {
    if (transfer_.dataDone)
        return;
    transfer_.dataDone = true;
    if (transfer_.replyDone)
        BothHalvesDone();
}

void TLumoFtp::ReplyHalfDone() {
    transfer_.replyDone = true;
    if (transfer_.dataDone)
        BothHalvesDone();
}

// The data connection has closed and the server has said 2xx (or the transfer
// was aborted). A download of nothing replaces the local file only now.
void TLumoFtp::FinishDownload() {
    if (transfer_.aborting) {
        CloseLocalFile();
        return;
    }
    if (success_ && transfer_.overlapChecked < transfer_.overlapLength) {
        // The remote file ends inside the bytes the local file holds already: nothing is written.
        RefuseResume("the remote file ends at " + std::to_string(transfer_.resumeOffset + bytesTransferred_) +
                     " bytes, before the local file's end at " +
                     std::to_string(transfer_.resumeOffset + transfer_.overlapLength) + " bytes");
        CloseLocalFile();
        return;
    }
    StartLocalFile();
    CloseLocalFile();
    CheckDownloadSize();
}

// A server may end a download early and still say 226. In binary mode the
// bytes must be the ones announced; in ASCII mode line ends may change on the way.
void TLumoFtp::CheckDownloadSize() {
    if (!success_ || transferMode_ != TTransferType::BinaryTransfer)
        return;
    const std::int64_t fileEnd = transfer_.resumeOffset + bytesTransferred_;
    if (transfer_.remoteSize >= 0) {
        if (fileEnd != transfer_.remoteSize)
            ReportError(FtpError::ftpeTransfer, "the local file ends at " + std::to_string(fileEnd) +
                                                    " bytes where the remote file has " +
                                                    std::to_string(transfer_.remoteSize));
        return;
    }
    // After REST, servers announce the whole file or what is left of it.
    if (transfer_.announcedSize < 0 || bytesTransferred_ == transfer_.announcedSize ||
        fileEnd == transfer_.announcedSize)
        return;
    ReportError(FtpError::ftpeTransfer, "received " + std::to_string(bytesTransferred_) +
                                            " bytes where the server announced " +
                                            std::to_string(transfer_.announcedSize));
}

void TLumoFtp::EndTransfer() {
    CloseDataSockets();
    CloseLocalFile();
    transfer_ = {};
}

void TLumoFtp::CloseDataSockets() {
    dataSocket_->Close();
    listenSocket_->Close();
}

// A download that never started leaves no trace: a file it created is removed,
// an existing one was never emptied.
void TLumoFtp::CloseLocalFile() {
    if (!localFileHandle_.IsOpen())
        return;
    if (transfer_.localFilePending) {
        transfer_.localFilePending = false;
        localFileHandle_.Discard();
        return;
    }
    if (!localFileHandle_.Close())
        ReportLocalError(FtpError::ftpeLocalWrite);
}

void TLumoFtp::UpdateTransferTime() {
    transferTime_ = TickCountMs() - transfer_.transferTick;
}

} // namespace lumo
