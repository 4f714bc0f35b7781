// get URL... LOCAL and put LOCAL... URL: each file one item of the run, each failure said as it comes, the
// exit status that of the run as a whole (exit_status.h), and the figures of what moved as the last line.
#pragma once

#include "tools/lumoftp_cli/cli_options.h"
#include "tools/lumoftp_cli/server_login.h"

#include <iosfwd>

namespace lumo::cli {

class ProgressMeter;

int GetCommand(const CommandLine& line, const LoginSources& sources, ProgressMeter* progress,
               std::ostream& out, std::ostream& err);
int PutCommand(const CommandLine& line, const LoginSources& sources, ProgressMeter* progress,
               std::ostream& out, std::ostream& err);

} // namespace lumo::cli
