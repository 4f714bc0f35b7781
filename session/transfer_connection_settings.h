// What a transfer connection logs in with: the browsing connection's server, account and security, the
// password already given for it (never asked again) and the certificate trusted for it.
#pragma once

#include "ftp/ftp_types.h"
#include "stores/server_entry.h"

#include <cstdint>
#include <string>

namespace lumo {

struct TransferConnectionSettings {
    std::string host;
    std::uint16_t port = 0; // 0: the engine's default for the security
    std::string user;
    std::string password;
    std::string account;
    bool passive = true;
    FtpSecurity security = FtpSecurity::None;
    // The SHA-256 fingerprint the browsing connection trusted (always, or once); a certificate that neither
    // verifies nor has it is refused, as no question is asked on a transfer connection.
    std::string trustedFingerprint;
    std::string caFile; // empty: the system's authorities
    bool machineListings = true;
    bool keepTimes = false;
    bool verifyChecksums = false;
    std::int32_t replyTimeOutSeconds = 60;
};

// The entry's settings, with the password and the trusted certificate of its browsing connection.
TransferConnectionSettings TransferSettingsOf(const ServerEntry& entry, const std::string& password,
                                              const std::string& trustedFingerprint);

} // namespace lumo
