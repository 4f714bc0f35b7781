// The driver's commands:
//   parse TYPE                 listing lines on standard input, entries on standard output
//   ls URL                     the entries of the URL's directory
//   get URL LOCAL [--resume]   download, then "bytes=N ms=M"; LOCAL "-" is standard output
//   put LOCAL URL [--resume]   upload, then "bytes=N ms=M"; LOCAL "-" is standard input
// --log (anywhere) writes the control conversation to standard error; --passive (the default) and --active
// choose how data connections are made; --timeout SECONDS bounds each wait of the session (the connect, a
// lookup, a reply; 30, 20 and 60 seconds unless given). --tls=try|require (or an ftpes:// URL) asks for
// explicit TLS, --trust FINGERPRINT and --cafile FILE say whom to trust beyond the system's authorities; the
// user's trusted-certificates file is read (never written) for a fingerprint trusted always. "--" ends the
// options, so that an operand may begin with "-".
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace lumo::cli {

constexpr int kExitSuccess = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Read when a URL names a user but no password, so the password need not appear on the command line.
constexpr const char* kPasswordVariable = "LUMOFTP_PASSWORD";

// Runs one command line (without the program name) and returns the exit status. The network commands
// need a QCoreApplication.
int RunCli(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err);

} // namespace lumo::cli
