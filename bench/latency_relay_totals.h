// What the relay has carried since it started, told when it ends.
#pragma once

#include <cstdint>

namespace lumo::relay {

struct RelayTotals {
    std::uint64_t connections = 0;     // every accepted one, passive data connections included
    std::uint64_t dataConnections = 0; // of them, through the ports of rewritten passive replies
    std::uint64_t bytesToTarget = 0;
    std::uint64_t bytesFromTarget = 0;
};

} // namespace lumo::relay
