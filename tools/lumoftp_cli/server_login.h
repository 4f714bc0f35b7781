// Whom a URL's session logs in as, and where and how: from the URL, from a server of the window's list that
// the URL's host names ("ftp://Archive/pub/x": its server, port, user, encryption, passive mode and saved
// password), from the environment, from a netrc file, and from the terminal, each part from the first of
// them that gives it.
#pragma once

#include "ftp/ftp_types.h"
#include "stores/server_list_location.h"
#include "tools/lumoftp_cli/cli_session.h"
#include "tools/lumoftp_cli/ftp_url.h"
#include "tools/lumoftp_cli/netrc.h"
#include "tools/lumoftp_cli/password_prompt.h"

#include <optional>
#include <string>
#include <vector>

namespace lumo::cli {

// Read when a user is named but no password given, so the password need not appear on the command line.
constexpr const char* kPasswordVariable = "LUMOFTP_PASSWORD";

struct LoginSources {
    std::optional<ServerListLocation> serverList; // none: no saved servers
    std::string keyringService;                   // where the window saves passwords
    int keyringTimeOutSeconds = 30;
    std::optional<NetrcFile> netrc;   // read when asked for (--netrc, --netrc-file)
    PasswordPrompt* prompt = nullptr; // the terminal; null when there is none
};

struct ResolvedLogin {
    SessionLogin login;
    FtpSecurity security = FtpSecurity::None;
    std::optional<DataConnections> data; // the saved server's choice, where one stands for the host
};

struct LoginResolution {
    std::optional<ResolvedLogin> resolved;
    int status = 0;      // the exit status when there is nothing to log in with
    std::string failure; // why
    std::vector<std::string> warnings;
};

// `requested` is the TLS the command line asks for with ftp:// (--tls); the scheme and a saved server may ask
// for more. A user named without a password is asked for one on the terminal, and where there is none the
// run fails with words; a password in the URL itself is warned of, as others may read it.
LoginResolution ResolveLogin(const FtpUrl& url, FtpSecurity requested, const LoginSources& sources);

} // namespace lumo::cli
