// A checksum computed over a file's bytes as a transfer moves them, so the file is never read a second
// time to check it. SHA-256, SHA-1 and MD5 through OpenSSL's EVP digests, CRC32 through zlib.
#pragma once

#include "ftp/server_features.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace lumo {

class TransferDigest {
public:
    TransferDigest();
    ~TransferDigest();
    TransferDigest(const TransferDigest&) = delete;
    TransferDigest& operator=(const TransferDigest&) = delete;

    // Starts afresh; until then (and after Stop) Add does nothing.
    void Start(ChecksumAlgorithm algorithm);
    void Stop();
    bool Running() const { return running_; }
    void Add(std::span<const char> bytes);
    // The checksum in lower-case hex; the digest stops. Empty when it was not running.
    std::string Finish();

private:
    struct EvpContext;
    std::unique_ptr<EvpContext> evp_; // made once, reused for every file
    ChecksumAlgorithm algorithm_ = ChecksumAlgorithm::Sha256;
    std::uint32_t crc_ = 0;
    bool running_ = false;
};

// The checksum a server's reply to HASH or to XSHA256, XSHA1, XMD5 or XCRC names: the first word after the
// code made of as many hex digits as the algorithm gives, in lower case. Empty when there is none.
std::string ChecksumFromReply(std::string_view reply, ChecksumAlgorithm algorithm);

} // namespace lumo
