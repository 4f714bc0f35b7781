// Listings and transfers against the scripted server: the session, the scripts of the usual exchanges, a
// scratch directory for the local files, and hooks that act from inside a running transfer.
#pragma once

#include "tests/ftp/fake_server_session.h"
#include "tests/support/temp_dir.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace lumo::test {

inline const std::string kFileLine = "-rw-r--r--   1 owner group    1234 Mar 14  1997 notes.txt\r\n";
inline const std::string kDirLine = "drwxr-xr-x   2 owner group     512 Jan  5 12:00 my dir\r\n";

// The answer of a server that does not know SIZE.
inline const std::string kSizeUnknown = "502 SIZE not implemented\r\n";

inline constexpr std::int64_t kCall = static_cast<std::int64_t>(TLumoFtp::kDataCall);

inline bool Exists(const std::string& path) {
    return std::filesystem::exists(path);
}

class TransferFakeServerSession : public FakeServerSession {
protected:
    std::string Local(const char* name) const { return dir_.Path() + "/" + name; }

    // Greeting, USER, PASS, SYST and a FEAT that lists the given features (lines such as " MLST
    // type*;size*;modify*;", each with its CR LF).
    FakeFtpServer& LoginOffering(const std::string& featureLines) {
        return server.Greet()
            .Expect("USER anonymous")
            .Reply("331 Password required\r\n")
            .Expect("PASS ")
            .Reply("230 Logged in\r\n")
            .Expect("SYST")
            .Reply("215 UNIX Type: L8\r\n")
            .Expect("FEAT")
            .Reply("211-Features:\r\n" + featureLines + "211 End\r\n");
    }
    // The script up to the LIST command's preliminary reply.
    FakeFtpServer& ListingStart() {
        return server.AcceptLogin()
            .Expect("PWD")
            .Reply("257 \"/pub\" is current\r\n")
            .Expect("TYPE A")
            .Reply("200 Type set\r\n")
            .AcceptPort()
            .Expect("LIST")
            .Reply("150 Here it comes\r\n");
    }
    // A download of remote.bin up to its data port, after the login or another request. In binary mode the
    // engine asks SIZE first; by default the server does not know it, and the download is held only to a
    // size its preliminary reply names.
    FakeFtpServer& DownloadPort(TTransferType mode = TTransferType::BinaryTransfer,
                                const std::string& sizeAnswer = kSizeUnknown) {
        if (mode == TTransferType::AsciiTransfer)
            return server.Expect("TYPE A").Reply("200 Type set\r\n").AcceptPort();
        return server.Expect("TYPE I")
            .Reply("200 Type set\r\n")
            .Expect("SIZE remote.bin")
            .Reply(sizeAnswer)
            .AcceptPort();
    }
    // The same up to the server's answer to RETR.
    FakeFtpServer& DownloadExchange(const std::string& answer = "150 Opening (4097 bytes)\r\n",
                                    TTransferType mode = TTransferType::BinaryTransfer,
                                    const std::string& sizeAnswer = kSizeUnknown) {
        return DownloadPort(mode, sizeAnswer).Expect("RETR remote.bin").Reply(answer);
    }
    FakeFtpServer& DownloadStart(const std::string& answer = "150 Opening (4097 bytes)\r\n",
                                 TTransferType mode = TTransferType::BinaryTransfer,
                                 const std::string& sizeAnswer = kSizeUnknown) {
        server.AcceptLogin();
        return DownloadExchange(answer, mode, sizeAnswer);
    }
    // A resumed download of remote.bin up to the server's answer to REST (the offset it names).
    FakeFtpServer& ResumedDownloadStart(const std::string& sizeAnswer, std::int64_t offset) {
        return server.AcceptLogin()
            .Expect("TYPE I")
            .Reply("200 ok\r\n")
            .Expect("SIZE remote.bin")
            .Reply(sizeAnswer)
            .AcceptPort()
            .Expect("REST " + std::to_string(offset))
            .Reply("350 Restarting\r\n")
            .Expect("RETR remote.bin")
            .Reply("150 ok\r\n");
    }
    FakeFtpServer& UploadStart() {
        return server.AcceptLogin()
            .Expect("TYPE I")
            .Reply("200 Type set\r\n")
            .AcceptPort()
            .Expect("STOR remote.bin")
            .Reply("150 Send it\r\n");
    }
    void Download(const char* local, bool resume = false) {
        ftp.SetLocalFile(Local(local));
        ftp.SetRemoteFile("remote.bin");
        ftp.RetrieveFile(resume);
    }
    void Upload(const char* local, bool resume = false) {
        ftp.SetLocalFile(Local(local));
        ftp.SetRemoteFile("remote.bin");
        ftp.StoreFile(resume);
    }
    // The transcript lines of the standard login.
    std::size_t AfterLogin() const { return 4; }
    // Logs in, lists, and waits for the listing to complete.
    bool LogInAndList(int timeoutMs = 5000) {
        LogIn();
        if (HasFatalFailure())
            return false;
        ftp.ListDirectory();
        return log.WaitFor("done OnListingDone success=1", timeoutMs);
    }

    TempDir dir_{"lumo-transfer-"};
};

// Runs an action at the first progress report, from inside the transfer, as a user's click would arrive
// while the engine pumps the event loop.
class AtFirstProgress {
public:
    AtFirstProgress(TLumoFtp& ftp, std::function<void()> action) : action_(std::move(action)) {
        chained_ = ftp.OnFtpInfo;
        ftp.OnFtpInfo = TLumoFtp::TFtpInfoEvent::Member<&AtFirstProgress::Info>(this);
    }
    void Info(TLumoFtp* sender, FtpInfo info, const std::string& text) {
        if (info == FtpInfo::ftpiProgress && action_) {
            auto action = std::move(action_);
            action_ = nullptr;
            action();
        }
        chained_(sender, info, text);
    }

private:
    std::function<void()> action_;
    TLumoFtp::TFtpInfoEvent chained_;
};

// BytesTransferred and TransferTime as they stood at each progress report.
class ProgressFigures {
public:
    explicit ProgressFigures(TLumoFtp& ftp) : ftp_(ftp) {
        chained_ = ftp.OnFtpInfo;
        ftp.OnFtpInfo = TLumoFtp::TFtpInfoEvent::Member<&ProgressFigures::Info>(this);
    }
    void Info(TLumoFtp* sender, FtpInfo info, const std::string& text) {
        if (info == FtpInfo::ftpiProgress) {
            bytes.push_back(ftp_.BytesTransferred());
            times.push_back(ftp_.TransferTime());
        }
        chained_(sender, info, text);
    }

    std::vector<std::int64_t> bytes;
    std::vector<std::int64_t> times;

private:
    TLumoFtp& ftp_;
    TLumoFtp::TFtpInfoEvent chained_;
};

} // namespace lumo::test
