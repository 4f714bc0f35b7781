/*
 * Copies a server entry into the settings for a transfer connection, leaving caFile and the reply
 * time-out at their defaults.
 */
#include "session/transfer_connection_settings.h"

#include "session/engine_security.h"

namespace lumo {

TransferConnectionSettings TransferSettingsOf(const ServerEntry& entry, const std::string& password,
                                              const std::string& trustedFingerprint) {
    TransferConnectionSettings settings;
    settings.host = entry.Server;
    settings.port = static_cast<std::uint16_t>(entry.Port & 0xFFFF);
    // An anonymous entry ignores its stored user and account as well as the password passed in,
    // and sends the e-mail address as the password, as is the custom for anonymous FTP.
    settings.user = entry.Anonymous ? std::string("anonymous") : entry.User;
    settings.password = entry.Anonymous ? entry.EMail : password;
    settings.account = entry.Anonymous ? std::string() : entry.Account;
    settings.passive = entry.Passive;
    settings.security = EngineSecurity(entry.Security);
    settings.trustedFingerprint = trustedFingerprint;
    settings.machineListings = entry.MachineListings;
    settings.keepTimes = entry.KeepTimes;
    settings.verifyChecksums = entry.Verify;
    return settings;
}

} // namespace lumo
