// Records everything a TLumoFtp announces, in order, as short readable lines:
//   "info ftpiConnected 127.0.0.1", "error 12 Connection Refused", "ready", "quit",
//   "done OnFileReceived success=0". Tests compare transcripts and wait on them.
#pragma once

#include "ftp/lumo_ftp.h"

#include <string>
#include <vector>

namespace lumo::test {

class FtpEventLog {
public:
    explicit FtpEventLog(TLumoFtp& ftp);

    // Lines with FtpInfo values that occur all the time (sent, received, progress, listing lines) are
    // kept apart from the transcript so that it reads like the story of the session.
    const std::vector<std::string>& Transcript() const { return transcript_; }
    const std::vector<std::string>& Sent() const { return sent_; }
    const std::string& Received() const { return received_; }
    int Count(const std::string& line) const;
    bool Has(const std::string& line) const { return Count(line) > 0; }
    // Waits on the event loop until `line` is in the transcript `times` times.
    bool WaitFor(const std::string& line, int timeoutMs = 5000, int times = 1) const;
    // Answers for OnFtpNeedInfo, by need; an unset need leaves the value empty.
    std::string answers[4];
    int progressReports = 0;
    std::vector<std::string> listingLines;

private:
    void Info(TLumoFtp* sender, FtpInfo info, const std::string& text);
    void NeedInfo(TLumoFtp* sender, TFtpInfoNeeded need, std::string& value);
    void Error(TLumoFtp* sender, FtpError error, const std::string& text);
    void Ready(TLumoFtp* sender);
    void Quit(TLumoFtp* sender);
    template <const char* Name> void Done(TLumoFtp* sender);

    TLumoFtp& ftp_;
    std::vector<std::string> transcript_;
    std::vector<std::string> sent_;
    std::string received_;
};

const char* InfoName(FtpInfo info);

} // namespace lumo::test
