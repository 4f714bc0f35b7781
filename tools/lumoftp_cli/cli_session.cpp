#include "tools/lumoftp_cli/cli_session.h"

#include "ftp/ftp_error_text.h"

#include <QEventLoop>
#include <QTimer>

namespace lumo::cli {
namespace {

using Clock = std::chrono::steady_clock;

} // namespace

CliSession::CliSession(std::ostream* log) : conversation_(log) {
    ftp_.OnFtpInfo = TLumoFtp::TFtpInfoEvent::Member<&CliSession::OnInfo>(this);
    ftp_.OnFtpError = TLumoFtp::TFtpErrorEvent::Member<&CliSession::OnError>(this);
    ftp_.OnFtpQuit = TLumoFtp::TNotifyEvent::Member<&CliSession::OnQuit>(this);
    const auto completed = TLumoFtp::TNotifyEvent::Member<&CliSession::OnCompleted>(this);
    ftp_.OnLoggedIn = completed;
    ftp_.OnDirectoryChanged = completed;
    ftp_.OnListingDone = completed;
    ftp_.OnFileReceived = completed;
    ftp_.OnFileStored = completed;
}

CliSession::~CliSession() = default;

template <typename Start> bool CliSession::Run(Expect expect, Start start) {
    expect_ = expect;
    finished_ = false;
    succeeded_ = false;
    failure_.clear();
    refusal_.clear();
    QEventLoop loop;
    loop_ = &loop;
    start();
    if (!finished_)
        loop.exec();
    loop_ = nullptr;
    if (!succeeded_ && failure_.empty())
        failure_ = refusal_.empty() ? "the server refused: " + conversation_.LastReply() : refusal_;
    return succeeded_;
}

void CliSession::Finish(bool succeeded) {
    if (finished_)
        return;
    finished_ = true;
    succeeded_ = succeeded;
    finishedAt_ = Clock::now();
    if (loop_)
        loop_->quit();
}

bool CliSession::Login(const FtpUrl& url) {
    ftp_.SetFtpServer(url.host);
    ftp_.SetFtpPort(url.port);
    ftp_.SetUserName(url.userName);
    ftp_.SetUserPassword(url.password);
    ftp_.SetTimeOutConnect(kTimeOutConnect);
    ftp_.SetTimeOutArp(kTimeOutArp);
    return Run(Expect::Completion, [this] {
        // Without a socket nothing follows: the reason was reported already.
        if (!ftp_.Login() && !ftp_.HasSocket())
            Finish(false);
    });
}

bool CliSession::ChangeDirectory(const std::string& directory) {
    return Run(Expect::Completion, [&] { ftp_.ChangeDirectory(directory); });
}

bool CliSession::ListDirectory() {
    return Run(Expect::Completion, [this] { ftp_.ListDirectory(); });
}

bool CliSession::Retrieve(const std::string& remoteName, const std::string& localPath, bool resume,
                          TransferFigures& figures) {
    return Transfer(localPath, remoteName, figures, &TLumoFtp::RetrieveFile, resume);
}

bool CliSession::Store(const std::string& localPath, const std::string& remoteName, bool resume,
                       TransferFigures& figures) {
    return Transfer(localPath, remoteName, figures, &TLumoFtp::StoreFile, resume);
}

bool CliSession::Transfer(const std::string& localPath, const std::string& remoteName,
                          TransferFigures& figures, void (TLumoFtp::*request)(bool), bool resume) {
    ftp_.SetLocalFile(localPath);
    ftp_.SetRemoteFile(remoteName);
    const Clock::time_point started = Clock::now();
    const bool succeeded = Run(Expect::Completion, [&] { (ftp_.*request)(resume); });
    figures.milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(finishedAt_ - started).count();
    figures.bytes = ftp_.BytesTransferred();
    return succeeded;
}

void CliSession::Quit() {
    if (!ftp_.FtpConnected())
        return;
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, [this] { Finish(false); });
    Run(Expect::SessionEnd, [&] {
        bound.start(kQuitWaitMs);
        ftp_.Quit();
    });
}

void CliSession::OnInfo(TLumoFtp*, FtpInfo info, const std::string& text) {
    switch (info) {
    case FtpInfo::ftpiSent:
        conversation_.Sent(text);
        return;
    case FtpInfo::ftpiReceived:
        conversation_.Received(text);
        return;
    case FtpInfo::ftpiConnected:
        conversation_.Note("Connected to " + text);
        return;
    case FtpInfo::ftpiCommandFailed:
        if (!text.empty())
            refusal_ = text;
        return;
    default:
        return;
    }
}

void CliSession::OnError(TLumoFtp*, FtpError error, const std::string& text) {
    // The first report of an operation is its cause; what follows is its consequence.
    if (!finished_ && failure_.empty())
        failure_ = DescribeFtpError(error, text);
}

void CliSession::OnCompleted(TLumoFtp*) {
    if (expect_ == Expect::Completion)
        Finish(ftp_.Success());
}

void CliSession::OnQuit(TLumoFtp*) {
    conversation_.SessionEnded();
    if (finished_)
        return;
    if (expect_ == Expect::Completion && failure_.empty())
        failure_ = "the session ended: " + conversation_.LastReply();
    Finish(expect_ == Expect::SessionEnd);
}

} // namespace lumo::cli
