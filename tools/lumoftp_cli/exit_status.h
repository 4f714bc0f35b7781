// The driver's exit statuses: one for each kind of failure, so that a script tells a wrong password from a
// missing file from a network that failed by the status alone.
#pragma once

#include "sftp/sftp_types.h"
#include "tools/lumoftp_cli/failure_text.h"

#include <string_view>

namespace lumo::cli {

constexpr int kExitSuccess = 0;
// What fits none of the kinds below: the server answered what the driver cannot use.
constexpr int kExitFailed = 1;
// The command line or a URL.
constexpr int kExitUsage = 2;
// No session, or the session lost: the host not found, the connection refused, not made or silent in time,
// the server not ready; the connection lost outside a transfer.
constexpr int kExitConnect = 3;
// The login refused, or no password to give it.
constexpr int kExitLogin = 4;
// TLS could not protect the session, or the server's certificate or SSH host key was refused.
constexpr int kExitTls = 5;
// The server has no such file or directory, or will not let us have it (a pattern that matched nothing too).
constexpr int kExitRemoteFile = 6;
// A local file or directory could not be opened, read or written (the netrc file too).
constexpr int kExitLocalFile = 7;
// A transfer failed or was cut short: its data connection, the connection lost or silent during it, a size
// other than the server announced, a resume refused because the two copies do not continue each other.
constexpr int kExitTransfer = 8;
// A run of several items in which some were done and others failed.
constexpr int kExitSomeFailed = 9;

// The status of a failure the engine reported; `duringTransfer` while a listing, download or upload ran.
int ExitStatusOfFailure(const FailureFacts& facts, bool duringTransfer);

// The status of a command the server refused, from its reply ("550 No such file").
int ExitStatusOfRefusal(std::string_view reply);

// What an SFTP session was doing when it failed.
enum class SftpStep { Login, Command, Listing, Download, Upload };

// The status of a failure of the SFTP engine.
int ExitStatusOfSftpError(SftpError error, SftpStep step);

// The table for the usage text: one line per status.
std::string_view ExitStatusTable();

} // namespace lumo::cli
