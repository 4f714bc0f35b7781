// The log line for each progress report of the engine (the leading spaces belong to the texts). Received
// control text is not here: it arrives in pieces and is assembled into whole lines first (LogLineAssembler).
#pragma once

#include "ftp/ftp_types.h"

#include <cstdint>
#include <string>

namespace lumo {

struct ProgressReport {
    FtpInfo info;
    const std::string& addinfo;
    bool receivingListing;
    std::int64_t bytesTransferred;
};

// The line to append; empty: nothing is logged for the report.
std::string ProgressLogLine(const ProgressReport& report);

} // namespace lumo
