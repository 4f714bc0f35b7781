// Runs the driver's command line in the test's process and keeps what it printed. By default it runs as
// from a script: no terminal to ask on or to show progress, no saved servers.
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

// Where a test's saved passwords are kept: never the user's own.
constexpr const char* kTestKeyringService = "lumoftp-cli-test";

inline CliContext ScriptContext() {
    CliContext context;
    context.keyringService = kTestKeyringService;
    return context;
}

inline Outcome RunDriver(const std::vector<std::string>& args, const CliContext& context,
                         const std::string& input = "") {
    std::istringstream in(input);
    std::ostringstream out, err;
    const int status = RunCli(args, context, in, out, err);
    return {status, out.str(), err.str()};
}

inline Outcome RunDriver(const std::vector<std::string>& args, const std::string& input = "") {
    return RunDriver(args, ScriptContext(), input);
}

} // namespace lumo::cli::test
