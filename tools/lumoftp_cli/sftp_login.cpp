/*
 * Settles host, port and user for an SFTP login, plus a password where one is already at hand. The
 * user is fixed before the password, because the netrc is searched for that user's entry. A
 * missing password is no failure here: it stays empty for the session to deal with.
 */
#include "tools/lumoftp_cli/sftp_login.h"

#include "tools/lumoftp_cli/exit_status.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace lumo::cli {
namespace {

// The account database goes before USER, which anyone can set differently. With neither the name
// is empty.
std::string LocalUserName() {
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_name)
        return entry->pw_name;
    const char* user = std::getenv("USER");
    return user ? user : "";
}

std::optional<NetrcEntry> NetrcFor(const LoginSources& sources, const std::string& host,
                                   const std::optional<std::string>& user) {
    if (!sources.netrc)
        return std::nullopt;
    return FindNetrcEntry(sources.netrc->entries, host, user);
}

} // namespace

SftpLoginResolution ResolveSftpLogin(const FtpUrl& url, const LoginSources& sources) {
    SftpLoginResolution resolution;
    if (!url.hostIsNetworkName) {
        resolution.status = kExitUsage;
        resolution.failure = "sftp:// needs a host name or address: " + url.host + " is none";
        return resolution;
    }
    SftpLogin& login = resolution.login.emplace();
    login.host = url.host;
    // Without a port in the URL the struct's own default, 22, stays.
    login.port = url.port.value_or(login.port);
    if (url.userName) {
        login.userName = *url.userName;
    } else if (const std::optional<NetrcEntry> netrc = NetrcFor(sources, login.host, std::nullopt);
               netrc && netrc->login) {
        login.userName = *netrc->login;
    } else {
        login.userName = LocalUserName();
    }
    // Warned of for every user; there is no exception for anonymous names as with FTP.
    if (url.password) {
        resolution.warnings.push_back("a password in the URL can be read by other users of this machine (in "
                                      "the list of processes); " +
                                      std::string(kPasswordVariable) +
                                      ", a netrc file or the prompt keep it out of sight");
        login.password = url.password;
    } else if (const char* password = std::getenv(kPasswordVariable)) {
        // A variable that is set but empty still counts, and the netrc is then not searched for a
        // password.
        login.password = password;
    } else if (const std::optional<NetrcEntry> netrc = NetrcFor(sources, login.host, login.userName)) {
        login.password = netrc->password;
    }
    return resolution;
}

} // namespace lumo::cli
