// A server's host key in the words users compare with what the server's owner publishes: the type, the
// size in bits and the SHA-256 fingerprint, as `ssh-keygen -l` prints them ("256 SHA256:... (ED25519)").
#pragma once

#include "stores/known_hosts.h"

#include <string>

namespace lumo {

// "SHA256:" and the unpadded base64 of the key's SHA-256 digest.
std::string HostKeyFingerprint(const HostKey& key);
// The size in bits: the modulus of RSA and DSA keys, the curve of the others; 0 when the key cannot tell.
int HostKeyBits(const HostKey& key);
// "ED25519", "ECDSA", "RSA", "DSA", "ED25519-SK", "ECDSA-SK"; the type itself for any other.
std::string HostKeyTypeLabel(const HostKey& key);
// Bits, fingerprint and label: "256 SHA256:uN+... (ED25519)".
std::string HostKeyFingerprintLine(const HostKey& key);

} // namespace lumo
