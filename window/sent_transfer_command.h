// What a command line the engine sent means for the progress window: where a resumed file continues
// (REST n), a download (RETR) or an upload (STOR) that begins, or nothing.
#pragma once

#include <cstdint>
#include <string_view>

namespace lumo {

struct SentTransferCommand {
    enum class Kind { Other, Restart, Retrieve, Store };
    Kind kind = Kind::Other;
    std::int64_t offset = 0; // for Restart
};

SentTransferCommand ReadSentTransferCommand(std::string_view line);

} // namespace lumo
