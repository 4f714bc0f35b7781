/*
 * Settles host, port, encryption, user, account and password for one FTP login, taking each part
 * from the first source that has it. ResolveLogin runs two steps in a fixed order: the saved
 * server is looked up first, because nearly every later choice reads it, and only then are the
 * parts gathered. The user is chosen before the account and the password, since both depend on who
 * logs in. The outcome is written into the resolution: a complete login, or a status and a reason,
 * with warnings in either case.
 */
#include "tools/lumoftp_cli/server_login.h"

#include "base/ascii.h"
#include "session/engine_security.h"
#include "tools/lumoftp_cli/exit_status.h"
#include "tools/lumoftp_cli/saved_servers.h"

#include <cstdlib>

namespace lumo::cli {
namespace {

// By FTP custom "ftp" is another name for the anonymous user. Case is ignored, so "FTP" and
// "Anonymous" count too.
bool IsAnonymousName(const std::string& user) {
    return EqualIgnoringAsciiCase(user, "anonymous") || EqualIgnoringAsciiCase(user, "ftp");
}

// Implicit TLS protects everything and stands apart; among the explicit levels the higher counts.
FtpSecurity Stronger(FtpSecurity a, FtpSecurity b) {
    if (a == FtpSecurity::ImplicitTls || b == FtpSecurity::ImplicitTls)
        return FtpSecurity::ImplicitTls;
    // Relies on the enumerators standing in rising order of strength; reordering them would change
    // which level wins.
    return static_cast<int>(a) > static_cast<int>(b) ? a : b;
}

FtpSecurity SecurityOf(const FtpUrl& url, FtpSecurity requested, const std::optional<ServerEntry>& saved) {
    switch (url.scheme) {
    case UrlScheme::Ftps:
        return FtpSecurity::ImplicitTls;
    case UrlScheme::Ftpes:
        return FtpSecurity::TlsRequired;
    case UrlScheme::Ftp:
    case UrlScheme::Sftp: // never logs in here (sftp_login.h)
        break;
    }
    return saved ? Stronger(EngineSecurity(saved->Security), requested) : requested;
}

std::uint16_t PortOf(const FtpUrl& url, const std::optional<ServerEntry>& saved, FtpSecurity security) {
    if (url.port)
        return *url.port;
    // The range is tested before the cast, which would otherwise turn 70000 into 4464. A saved
    // port of 0 or above 65535 falls through to the default.
    if (saved && saved->Port > 0 && saved->Port <= 0xFFFF)
        return static_cast<std::uint16_t>(saved->Port);
    return security == FtpSecurity::ImplicitTls ? TLumoFtp::kImplicitTlsPort : TLumoFtp::kFtpPort;
}

// An empty `user` searches by host alone, which is how a login name is found; a given one narrows
// the search to that user's entry.
std::optional<NetrcEntry> NetrcFor(const LoginSources& sources, const std::string& host,
                                   const std::optional<std::string>& user) {
    if (!sources.netrc)
        return std::nullopt;
    return FindNetrcEntry(sources.netrc->entries, host, user);
}

// Gathers the parts of one login.
class LoginGathering {
public:
    LoginGathering(const FtpUrl& url, const LoginSources& sources, LoginResolution& resolution)
        : url_(url), sources_(sources), resolution_(resolution) {}

    bool FindSavedServer() {
        if (sources_.serverList) {
            // The qualifier is needed: this method has the same name as the free function and
            // hides it.
            SavedServerLookup lookup = cli::FindSavedServer(*sources_.serverList, url_.host);
            if (!lookup.warning.empty())
                resolution_.warnings.push_back(lookup.warning);
            // A list that could not be read only warns. The URL's host may still be a real network
            // name, so the login goes on without a saved server.
            saved_ = std::move(lookup.entry);
        }
        if (saved_ && saved_->Server.empty())
            return Fail(kExitUsage, "the saved server " + url_.host + " names no host");
        if (!saved_ && !url_.hostIsNetworkName)
            return Fail(kExitUsage, "no saved server is named " + url_.host + ", and it is no host name");
        return true;
    }

    // Needs FindSavedServer to have returned true. Otherwise the host could be a list name that
    // cannot be connected to.
    bool Gather(FtpSecurity requested) {
        ResolvedLogin& resolved = resolution_.resolved.emplace();
        resolved.security = SecurityOf(url_, requested, saved_);
        SessionLogin& login = resolved.login;
        // From here on netrc lookups and messages use the saved server's real host, not its name
        // in the list.
        login.host = saved_ ? saved_->Server : url_.host;
        login.port = PortOf(url_, saved_, resolved.security);
        if (saved_)
            resolved.data = saved_->Passive ? DataConnections::Passive : DataConnections::Active;
        ChooseUser(login);
        if (const std::optional<NetrcEntry> netrc = NetrcFor(sources_, login.host, login.userName);
            netrc && netrc->account)
            login.account = *netrc->account;
        if (saved_ && !saved_->Account.empty() && login.userName == saved_->User)
            login.account = saved_->Account;
        std::optional<std::string> password = ChoosePassword(login);
        if (!password) {
            // Drops the half-filled login, so that a present `resolved` means a complete one.
            resolution_.resolved.reset();
            return Fail(kExitLogin, "no password for " + login.userName + " at " + login.host +
                                        ": give it in " + kPasswordVariable +
                                        ", in a netrc file (--netrc), or on a terminal when asked");
        }
        login.password = std::move(*password);
        return true;
    }

private:
    bool Fail(int status, std::string why) {
        resolution_.status = status;
        resolution_.failure = std::move(why);
        return false;
    }

    // The URL's user, else the saved server's, else the netrc's login for the host; else anonymous.
    void ChooseUser(SessionLogin& login) {
        if (url_.userName) {
            login.userName = *url_.userName;
            userNamed_ = true;
        } else if (saved_) {
            // An entry marked anonymous, or one without a user, logs in anonymously; the netrc is
            // not searched for another name.
            userNamed_ = !saved_->Anonymous && !saved_->User.empty();
            login.userName = userNamed_ ? saved_->User : "anonymous";
        } else if (const std::optional<NetrcEntry> netrc = NetrcFor(sources_, login.host, std::nullopt);
                   netrc && netrc->login) {
            login.userName = *netrc->login;
            userNamed_ = true;
        }
    }

    // Ends empty only when a named, non-anonymous user has no stored password and the terminal is
    // absent or gives none.
    std::optional<std::string> ChoosePassword(const SessionLogin& login) {
        if (url_.password) {
            // An anonymous password is no secret, so it needs no warning.
            if (!IsAnonymousName(login.userName))
                resolution_.warnings.push_back(
                    "a password in the URL can be read by other users of this machine (in the list of "
                    "processes); " +
                    std::string(kPasswordVariable) + ", a netrc file or the prompt keep it out of sight");
            return url_.password;
        }
        // With no user named the environment variable is passed over, so a password meant for a
        // real account is not sent with an anonymous login.
        if (!userNamed_) {
            if (saved_ && saved_->Anonymous && !url_.userName && !saved_->EMail.empty())
                return saved_->EMail;
            return NetrcPassword(login).value_or("anonymous@");
        }
        // A variable that is set but empty still counts as a password and ends the search.
        if (const char* password = std::getenv(kPasswordVariable))
            return std::string(password);
        if (std::optional<std::string> password = NetrcPassword(login))
            return password;
        if (std::optional<std::string> password = SavedPassword(login))
            return password;
        if (IsAnonymousName(login.userName))
            return "anonymous@";
        if (sources_.prompt)
            return sources_.prompt->AskPassword("Password for " + login.userName + " at " + login.host +
                                                ": ");
        return std::nullopt;
    }

    std::optional<std::string> NetrcPassword(const SessionLogin& login) const {
        const std::optional<NetrcEntry> netrc = NetrcFor(sources_, login.host, login.userName);
        return netrc ? netrc->password : std::nullopt;
    }

    // The saved server's password for this account: from an old list file, or from the keyring.
    std::optional<std::string> SavedPassword(const SessionLogin& login) {
        // Leaves the keyring alone when the entry is anonymous or says that no password was saved.
        if (!saved_ || saved_->Anonymous || !saved_->SavePassword)
            return std::nullopt;
        if (!saved_->Password.empty() && login.userName == saved_->User)
            return saved_->Password;
        // A copy carries the user and port really used, so the keyring is asked about that account
        // while the saved entry stays as it was.
        ServerEntry account = *saved_;
        account.User = login.userName;
        if (url_.port)
            account.Port = *url_.port;
        SavedPasswordRead read =
            ReadSavedPassword(account, sources_.keyringService, sources_.keyringTimeOutSeconds);
        if (!read.warning.empty())
            resolution_.warnings.push_back(read.warning);
        return read.password;
    }

    const FtpUrl& url_;
    const LoginSources& sources_;
    LoginResolution& resolution_;
    std::optional<ServerEntry> saved_;
    // Set by ChooseUser and read by ChoosePassword: false means nobody was named and the login is
    // anonymous.
    bool userNamed_ = false;
};

} // namespace

LoginResolution ResolveLogin(const FtpUrl& url, FtpSecurity requested, const LoginSources& sources) {
    LoginResolution resolution;
    LoginGathering gathering(url, sources, resolution);
    // Gather's result can be dropped, because the resolution already holds the login or the
    // failure.
    if (gathering.FindSavedServer())
        gathering.Gather(requested);
    return resolution;
}

} // namespace lumo::cli
