// What a client needs to start TLS on a connection: whom to trust and which
// host the certificate must name.
#pragma once

#include <string>

namespace lumo {

struct TlsClientSettings {
    // The host the certificate must name: the name the user gave, or a numeric address.
    std::string hostName;
    // A PEM file of the authorities to trust instead of the system's trust store; empty for the system's.
    std::string caFile;
    // A certificate the caller trusts by its SHA-256 fingerprint, whatever its verification says.
    std::string trustedFingerprint;
};

} // namespace lumo
