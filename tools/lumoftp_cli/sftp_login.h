// Whom an sftp:// URL logs in as, and where: the URL's user, else the netrc's login for the host, else the
// local user, as ssh takes it; a password from the URL, the environment or a netrc file where one is
// given. None is asked for here: the agent and the keys go first, and the terminal is asked only when the
// server still wants a password (sftp_cli_session.h).
#pragma once

#include "tools/lumoftp_cli/ftp_url.h"
#include "tools/lumoftp_cli/server_login.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumo::cli {

struct SftpLogin {
    std::string host;
    std::uint16_t port = 22;
    std::string userName;
    std::optional<std::string> password;
};

struct SftpLoginResolution {
    std::optional<SftpLogin> login;
    int status = 0;      // the exit status when there is nothing to log in with
    std::string failure; // why
    std::vector<std::string> warnings;
};

SftpLoginResolution ResolveSftpLogin(const FtpUrl& url, const LoginSources& sources);

} // namespace lumo::cli
