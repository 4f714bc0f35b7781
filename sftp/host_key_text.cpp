/*
 * Puts a host key into words that a user can compare. HostKeyFingerprintLine joins the results of
 * the other three functions: the digest comes from the raw blob, the label from the type name, and
 * the size from the type name where the curve fixes it, otherwise from a number inside the blob.
 * An unknown type or an unreadable number gives 0 bits, not an error.
 */
#include "sftp/host_key_text.h"

#include "base/base64.h"
#include "sftp/sftp_wire.h"

#include <openssl/sha.h>

namespace lumo {

namespace {

// The bits of a multiple-precision number in the SSH wire form (big-endian, leading zero bytes allowed).
int MpintBits(std::string_view number) {
    while (!number.empty() && number.front() == '\0')
        number.remove_prefix(1);
    if (number.empty())
        return 0;
    // The bytes after the first count 8 bits each, the first only up to its highest set bit. The
    // RSA exponent 65537 is 01 00 01: 2 * 8 + 1 = 17.
    int bits = static_cast<int>(number.size() - 1) * 8;
    for (auto first = static_cast<unsigned char>(number.front()); first != 0; first >>= 1)
        ++bits;
    return bits;
}

// The size of the first number after the type (RSA: the exponent comes first, then the modulus).
int NumberBits(const HostKey& key, int index) {
    sftp::PacketReader reader(key.blob);
    if (!reader.String())
        return 0;
    std::optional<std::string_view> number;
    // RSA passes 1 to step over the exponent to the modulus; DSA passes 0, as its prime p comes
    // first.
    for (int i = 0; i <= index; ++i)
        number = reader.String();
    return number ? MpintBits(*number) : 0;
}

} // namespace

std::string HostKeyFingerprint(const HostKey& key) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(key.blob.data()), key.blob.size(), digest);
    return "SHA256:" +
           Base64Encode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest), false);
}

int HostKeyBits(const HostKey& key) {
    if (key.type == "ssh-ed25519" || key.type == "sk-ssh-ed25519@openssh.com")
        return 256;
    // A substring test, so that both the ecdsa-sha2- and the sk-ecdsa-sha2- types of a curve
    // match.
    if (key.type.find("nistp256") != std::string::npos)
        return 256;
    if (key.type.find("nistp384") != std::string::npos)
        return 384;
    if (key.type.find("nistp521") != std::string::npos)
        return 521;
    if (key.type == "ssh-rsa")
        return NumberBits(key, 1);
    if (key.type == "ssh-dss")
        return NumberBits(key, 0);
    return 0;
}

std::string HostKeyTypeLabel(const HostKey& key) {
    if (key.type == "ssh-ed25519")
        return "ED25519";
    if (key.type == "sk-ssh-ed25519@openssh.com")
        return "ED25519-SK";
    if (key.type.starts_with("ecdsa-sha2-"))
        return "ECDSA";
    if (key.type.starts_with("sk-ecdsa-sha2-"))
        return "ECDSA-SK";
    if (key.type == "ssh-rsa")
        return "RSA";
    if (key.type == "ssh-dss")
        return "DSA";
    return key.type;
}

std::string HostKeyFingerprintLine(const HostKey& key) {
    return std::to_string(HostKeyBits(key)) + " " + HostKeyFingerprint(key) + " (" + HostKeyTypeLabel(key) +
           ")";
}

} // namespace lumo
