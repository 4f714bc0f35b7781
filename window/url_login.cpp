#include "window/url_login.h"

#include "base/ascii.h"
#include "ftp/lumo_ftp.h"
#include "stores/app_settings.h"

#include <QObject>
#include <QUrl>
#include <optional>

namespace lumo {

namespace {

bool IsAnonymousUser(const std::string& user) {
    return EqualIgnoringAsciiCase(user, "anonymous") || EqualIgnoringAsciiCase(user, "ftp");
}

// Port 0 stands for the default of the entry's security, resolved here so that Fits compares real
// port numbers.
std::uint16_t EntryPort(const ServerEntry& entry) {
    if (entry.Port != 0)
        return static_cast<std::uint16_t>(entry.Port & 0xFFFF);
    return entry.Security == ServerSecurity::ImplicitTls ? TLumoFtp::kImplicitTlsPort : TLumoFtp::kFtpPort;
}

// Without a user in the address, host and port decide alone. "FTP" fits an entry whose user is
// "anonymous", but other names must match in case too.
bool Fits(const ServerEntry& entry, const std::string& host, std::uint16_t port,
          const std::optional<std::string>& user) {
    if (!EqualIgnoringAsciiCase(entry.Server, host) || EntryPort(entry) != port)
        return false;
    if (!user)
        return true;
    if (IsAnonymousUser(*user))
        return entry.Anonymous || IsAnonymousUser(entry.User);
    return !entry.Anonymous && entry.User == *user;
}

// A CR, LF or NUL would end the command that carries the text.
bool HoldsLineEnd(const std::string& text) {
    // The explicit length keeps the NUL in the set; a plain literal would end before it.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos;
}

ServerEntry NewEntryFor(const std::string& host, std::uint16_t port, const std::optional<std::string>& user) {
    ServerEntry entry = NewServerEntry();
    entry.Name = host;
    entry.Server = host;
    entry.Port = port;
    if (!user || IsAnonymousUser(*user)) {
        entry.Anonymous = true;
        entry.User = "anonymous";
        entry.EMail = std::string(DefaultAnonymousEMail);
    } else {
        entry.User = *user;
        entry.SavePassword = false; // asked before the login, and kept nowhere
    }
    return entry;
}

} // namespace

UrlLogin LoginForUrl(const QString& address, const ServerList& servers) {
    UrlLogin login;
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || (scheme != "ftp" && scheme != "ftpes")) {
        login.error = QObject::tr("%1 is not an ftp:// or ftpes:// address.").arg(address);
        return login;
    }
    const std::string host = url.host(QUrl::FullyDecoded).toStdString();
    if (host.empty()) {
        login.error = QObject::tr("The address %1 names no server.").arg(address);
        return login;
    }
    std::optional<std::string> user;
    if (!url.userName().isEmpty())
        user = url.userName(QUrl::FullyDecoded).toStdString();
    const std::string password = url.password(QUrl::FullyDecoded).toStdString();
    // The first "/" only separates the path from the server.
    std::string path = url.path(QUrl::FullyDecoded).toStdString();
    // "/pub" becomes "pub", while "/%2Fpub" has been decoded to "//pub" and becomes the absolute
    // "/pub".
    if (!path.empty() && path.front() == '/')
        path.erase(0, 1);
    // Checked after decoding, when "%0D%0A" has become a real CR and LF.
    if (HoldsLineEnd(user.value_or(std::string())) || HoldsLineEnd(password) || HoldsLineEnd(path)) {
        login.error = QObject::tr("The address %1 holds a line break.").arg(address);
        return login;
    }
    const auto port = static_cast<std::uint16_t>(url.port(TLumoFtp::kFtpPort));

    // The first fit wins, so the list's order decides between two entries for one server.
    for (const ServerEntry& entry : servers) {
        if (Fits(entry, host, port, user)) {
            login.entry = entry;
            login.saved = true;
            break;
        }
    }
    if (!login.saved)
        login.entry = NewEntryFor(host, port, user);
    ServerEntry& entry = login.entry;
    if (!password.empty()) {
        if (entry.Anonymous) {
            entry.EMail = password;
        } else {
            entry.Password = password; // used as it is, never saved
            entry.SavePassword = true;
        }
    }
    if (!path.empty())
        entry.InitialDir = path;
    if (scheme == "ftpes" && entry.Security != ServerSecurity::TlsRequired &&
        entry.Security != ServerSecurity::ImplicitTls)
        entry.Security = ServerSecurity::TlsRequired;
    return login;
}

} // namespace lumo
