#include "session/progress_log_line.h"

namespace lumo {

namespace {

// A sent command comes with its CR LF; the log holds lines.
std::string WithoutLineEnd(const std::string& text) {
    std::size_t end = text.size();
    while (end > 0 && (text[end - 1] == '\r' || text[end - 1] == '\n'))
        --end;
    return text.substr(0, end);
}

} // namespace

std::string ProgressLogLine(const ProgressReport& report) {
    switch (report.info) {
    case FtpInfo::ftpiConnected:
        return "  Connected to " + report.addinfo;
    case FtpInfo::ftpiDisconnected:
        return "  Disconnected";
    case FtpInfo::ftpiResolving:
        return " Resolving " + report.addinfo;
    case FtpInfo::ftpiConnecting:
        return " Connected to " + report.addinfo;
    case FtpInfo::ftpiSent: // a PASS argument is masked by the engine already
        return WithoutLineEnd(report.addinfo);
    case FtpInfo::ftpiProgress:
        if (report.receivingListing)
            return "  Receiving listing: " + std::to_string(report.bytesTransferred) + " bytes";
        return {};
    case FtpInfo::ftpiLoggedIn:
        return "Logged in";
    case FtpInfo::ftpiCommandFailed: // a refusal the engine made before sending; the server's own is logged
        return report.addinfo;
    case FtpInfo::ftpiNote:
        return "  " + report.addinfo;
    case FtpInfo::ftpiReceived:
    case FtpInfo::ftpiBusy:
    case FtpInfo::ftpiReserved:
    case FtpInfo::ftpiTransferDone:
    case FtpInfo::ftpiListingReady:
    case FtpInfo::ftpiTransferSize:
    case FtpInfo::ftpiListingLine:
        return {};
    }
    return {};
}

} // namespace lumo
