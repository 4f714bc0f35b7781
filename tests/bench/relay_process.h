// The latency relay program in a child process for a test: started with its arguments, its port read from
// the first line it prints, stopped with a signal, its exit status and standard error kept.
#pragma once

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumo::test {

class RelayProcess {
public:
    // Runs the relay with `args` and waits for its port; false (with the reason) if it did not print one.
    bool Start(const std::vector<std::string>& args, std::string* error);
    std::uint16_t Port() const { return port_; }

    struct Ending {
        bool exitedNormally = false;
        int status = -1;
        std::string errors; // what it wrote on standard error
    };
    // Sends `signal` and waits for the process to end; none if it did not within `timeoutMs`.
    std::optional<Ending> Stop(int signal, int timeoutMs);

private:
    TempDir dir_;
    ChildProcess process_;
    std::uint16_t port_ = 0;
};

// The totals the relay tells when it ends.
struct RelayTotalsLine {
    std::uint64_t connections = 0;
    std::uint64_t dataConnections = 0;
    std::uint64_t bytesToTarget = 0;
    std::uint64_t bytesFromTarget = 0;
};
std::optional<RelayTotalsLine> ParseTotalsLine(const std::string& errors);

} // namespace lumo::test
