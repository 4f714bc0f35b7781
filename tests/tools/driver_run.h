// Runs the driver's command line in the test's process and keeps what it printed.
#pragma once

#include "tools/lumoftp_cli/cli_commands.h"

#include <sstream>
#include <string>
#include <vector>

namespace lumo::cli::test {

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

inline Outcome RunDriver(const std::vector<std::string>& args, const std::string& input = "") {
    std::istringstream in(input);
    std::ostringstream out, err;
    const int status = RunCli(args, in, out, err);
    return {status, out.str(), err.str()};
}

} // namespace lumo::cli::test
