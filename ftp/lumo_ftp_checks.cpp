// What follows a transfer once both its halves have ended: the time kept (MDTM for a download whose time no
// listing gave, MFMT after an upload) and the checksum compared (OPTS HASH and HASH, or XSHA256, XSHA1, XMD5
// or XCRC), then the local file's time, then the ready notification. A time that cannot be kept is a note
// in the log, never a failure; checksums that differ fail the transfer with both values. Nothing of this
// runs unless KeepTimes or VerifyChecksums asks for it, so the commands of a transfer stay as they were.
#include "ftp/lumo_ftp.h"
#include "ftp/machine_listing.h"

#include <cstring>

namespace lumo {

// Decided when the transfer starts, so that its bytes are checked while they move.
void TLumoFtp::PlanChecks(bool upload) {
    transfer_.upload = upload;
    transfer_.checksumWanted = verifyChecksums_ && transferMode_ == TTransferType::BinaryTransfer &&
                               features_.ChooseChecksum(transfer_.checksum);
    if (transfer_.checksumWanted)
        localFileHandle_.StartChecksum(transfer_.checksum.algorithm);
    if (upload && keepTimes_)
        transfer_.localTime = localFileHandle_.ModificationTime();
}

// A resume moves only the file's end: the bytes before it are read once for the checksum.
void TLumoFtp::ChecksumFileStart(std::int64_t existing) {
    if (transfer_.checksumWanted && !localFileHandle_.StartChecksum(transfer_.checksum.algorithm, existing))
        transfer_.checksumWanted = false;
}

void TLumoFtp::BothHalvesDone() {
    if (pendingEvent_ == PendingEvent::FileReceived)
        FinishDownload();
    const bool checked = success_ && !transfer_.aborting;
    if (checked && verifyChecksums_)
        transfer_.localChecksum = localFileHandle_.FinishChecksum();
    transfer_.mdtmOwed = checked && keepTimes_ && !transfer_.upload && !transfer_.remoteTime &&
                         pendingEvent_ == PendingEvent::FileReceived && localFile_ != "/dev/stdout";
    transfer_.mfmtOwed = checked && keepTimes_ && transfer_.upload && transfer_.localTime.has_value();
    transfer_.checksumOwed =
        checked && verifyChecksums_ &&
        (pendingEvent_ == PendingEvent::FileReceived || pendingEvent_ == PendingEvent::FileStored);
    NextCheck();
}

// The next of the steps still owed, one command at a time; the request ends after the last.
void TLumoFtp::NextCheck() {
    if (std::exchange(transfer_.mdtmOwed, false)) {
        Command("MDTM " + remoteFile_, stMdtm);
        return;
    }
    if (std::exchange(transfer_.mfmtOwed, false)) {
        if (!features_.Mfmt()) {
            ReportInfo(FtpInfo::ftpiNote,
                       "The server offers no MFMT: " + remoteFile_ + " keeps the time of its upload");
        } else {
            Command("MFMT " + FactTimeText(*transfer_.localTime) + " " + remoteFile_, stMfmt);
            return;
        }
    }
    if (std::exchange(transfer_.checksumOwed, false) && AskChecksum())
        return;
    ChecksDone();
}

// False when nothing is asked: the reason is noted.
bool TLumoFtp::AskChecksum() {
    if (transferMode_ != TTransferType::BinaryTransfer) {
        ReportInfo(FtpInfo::ftpiNote, "Not verified: " + remoteFile_ +
                                          " went in ASCII mode, whose line ends "
                                          "may change on the way");
        return false;
    }
    if (!transfer_.checksumWanted) {
        ReportInfo(FtpInfo::ftpiNote, "Not verified: the server offers no checksum (HASH, XSHA256, XSHA1, "
                                      "XMD5 or XCRC) for " +
                                          remoteFile_);
        return false;
    }
    const ChecksumCommand& command = transfer_.checksum;
    if (!command.hashCommand) {
        Command(std::string(ChecksumXCommand(command.algorithm)) + " " + remoteFile_, stChecksum);
        return true;
    }
    if (hashAlgorithmSet_ != command.algorithm && !features_.HashCurrentIs(command.algorithm)) {
        Command("OPTS HASH " + std::string(ChecksumAlgorithmName(command.algorithm)), stHashAlgorithm);
        return true;
    }
    Command("HASH " + remoteFile_, stChecksum);
    return true;
}

void TLumoFtp::ChecksDone() {
    if (transfer_.remoteTime && keepTimes_ && success_ && !transfer_.aborting && !transfer_.upload &&
        pendingEvent_ == PendingEvent::FileReceived && localFile_ != "/dev/stdout") {
        if (const int error = localFileHandle_.SetModificationTime(*transfer_.remoteTime))
            ReportInfo(FtpInfo::ftpiNote, "The local file " + localFile_ +
                                              " keeps the time of its download: " + std::strerror(error));
    }
    if (transfer_.checksRan)
        SetState(stIdle);
    PostReady();
}

void TLumoFtp::MdtmReply(char replyClass, const std::string& reply) {
    transfer_.checksRan = true;
    transfer_.remoteTime =
        replyClass == '2' && reply.size() > 4 ? ParseFactTime(reply.substr(4)) : std::nullopt;
    if (!transfer_.remoteTime)
        ReportInfo(FtpInfo::ftpiNote,
                   "The local file " + localFile_ +
                       " keeps the time of its download: the server answered MDTM with: " + reply);
    NextCheck();
}

void TLumoFtp::MfmtReply(char replyClass, const std::string& reply) {
    transfer_.checksRan = true;
    if (replyClass != '2')
        ReportInfo(FtpInfo::ftpiNote,
                   remoteFile_ + " keeps the time of its upload: the server answered MFMT with: " + reply);
    NextCheck();
}

void TLumoFtp::HashAlgorithmReply(char replyClass, const std::string& reply) {
    transfer_.checksRan = true;
    if (replyClass != '2') {
        ReportInfo(FtpInfo::ftpiNote, "Not verified: the server answered OPTS HASH with: " + reply);
        NextCheck();
        return;
    }
    hashAlgorithmSet_ = transfer_.checksum.algorithm;
    Command("HASH " + remoteFile_, stChecksum);
}

void TLumoFtp::ChecksumReply(char replyClass, const std::string& reply) {
    transfer_.checksRan = true;
    const std::string name(ChecksumAlgorithmName(transfer_.checksum.algorithm));
    const std::string remote =
        replyClass == '2' ? ChecksumFromReply(reply, transfer_.checksum.algorithm) : "";
    if (remote.empty()) {
        ReportInfo(FtpInfo::ftpiNote, "Not verified: the server answered " +
                                          std::string(transfer_.checksum.hashCommand
                                                          ? "HASH"
                                                          : ChecksumXCommand(transfer_.checksum.algorithm)) +
                                          " with: " + reply);
    } else if (remote != transfer_.localChecksum) {
        ReportError(FtpError::ftpeTransfer, "the checksums differ: " + name + " of the local file " +
                                                transfer_.localChecksum + ", of the remote file " + remote);
    } else {
        ReportInfo(FtpInfo::ftpiNote, "Verified: " + name + " " + remote + " for " + remoteFile_);
    }
    NextCheck();
}

} // namespace lumo
