/*
 * Computes a checksum piece by piece while a transfer runs, and finds the server's own checksum in
 * its reply. Start picks the algorithm, Add feeds bytes in file order, and Finish returns the hex
 * text and ends the run; running_ guards this order. CRC32 is kept in crc_, the other algorithms
 * in the OpenSSL context. Both sides produce lower-case hex, so the two strings can be compared
 * directly.
 */
#include "ftp/transfer_digest.h"

#include "base/ascii.h"
#include "base/hex.h"

#include <algorithm>
#include <openssl/evp.h>
#include <zlib.h>

namespace lumo {
namespace {

// A null result means CRC32, which zlib computes instead.
const EVP_MD* DigestOf(ChecksumAlgorithm algorithm) {
    switch (algorithm) {
    case ChecksumAlgorithm::Sha256:
        return EVP_sha256();
    case ChecksumAlgorithm::Sha1:
        return EVP_sha1();
    case ChecksumAlgorithm::Md5:
        return EVP_md5();
    case ChecksumAlgorithm::Crc32:
        break;
    }
    return nullptr;
}

// Two hex digits for each digest byte: the 32 bytes of SHA-256 give 64, the 4 of CRC32 give 8.
std::size_t HexLength(ChecksumAlgorithm algorithm) {
    switch (algorithm) {
    case ChecksumAlgorithm::Sha256:
        return 64;
    case ChecksumAlgorithm::Sha1:
        return 40;
    case ChecksumAlgorithm::Md5:
        return 32;
    case ChecksumAlgorithm::Crc32:
        break;
    }
    return 8;
}

// True for an empty word too; the caller's length test rules that out.
bool AllHex(std::string_view word) {
    for (const char c : word) {
        if (!HexDigitValue(c))
            return false;
    }
    return true;
}

} // namespace

struct TransferDigest::EvpContext {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ~EvpContext() { EVP_MD_CTX_free(context); }
};

TransferDigest::TransferDigest() : evp_(std::make_unique<EvpContext>()) {}

// Defined here because unique_ptr needs the complete EvpContext to delete it.
TransferDigest::~TransferDigest() = default;

void TransferDigest::Start(ChecksumAlgorithm algorithm) {
    algorithm_ = algorithm;
    crc_ = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
    const EVP_MD* digest = DigestOf(algorithm);
    // Initialising again discards whatever an unfinished run left in the context. If OpenSSL
    // refuses the algorithm, the digest stays stopped and Finish returns an empty string.
    running_ = digest == nullptr || EVP_DigestInit_ex(evp_->context, digest, nullptr) == 1;
}

void TransferDigest::Stop() {
    running_ = false;
}

void TransferDigest::Add(std::span<const char> bytes) {
    if (!running_ || bytes.empty())
        return;
    if (algorithm_ != ChecksumAlgorithm::Crc32) {
        EVP_DigestUpdate(evp_->context, bytes.data(), bytes.size());
        return;
    }
    // zlib takes at most an unsigned int's worth of bytes at a time.
    constexpr std::size_t kMostPerCall = 1u << 30;
    // A span of 2.5 GiB goes in as 1, 1 and 0.5 GiB, each call continuing from the previous crc_.
    for (std::size_t done = 0; done < bytes.size(); done += kMostPerCall) {
        const std::size_t length = std::min(kMostPerCall, bytes.size() - done);
        crc_ = static_cast<std::uint32_t>(
            crc32(crc_, reinterpret_cast<const Bytef*>(bytes.data() + done), static_cast<uInt>(length)));
    }
}

std::string TransferDigest::Finish() {
    if (!running_)
        return {};
    // Cleared before the result is computed, so the digest is stopped even if OpenSSL fails below.
    running_ = false;
    std::string hex;
    if (algorithm_ == ChecksumAlgorithm::Crc32) {
        // Highest byte first, as CRC32 is usually written: 0xCBF43926 becomes "cbf43926".
        for (int shift = 24; shift >= 0; shift -= 8)
            AppendHexByte(hex, static_cast<unsigned char>(crc_ >> shift));
    } else {
        unsigned char value[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(evp_->context, value, &length) != 1)
            return {};
        for (unsigned int i = 0; i < length; ++i)
            AppendHexByte(hex, value[i]);
    }
    for (char& c : hex)
        c = AsciiLower(c);
    return hex;
}

std::string ChecksumFromReply(std::string_view reply, ChecksumAlgorithm algorithm) {
    std::string_view rest = reply.size() > 4 ? reply.substr(4) : std::string_view{};
    while (!rest.empty()) {
        const std::size_t blank = rest.find(' ');
        const std::string_view word = rest.substr(0, blank);
        rest = blank == std::string_view::npos ? std::string_view{} : rest.substr(blank + 1);
        // Length and digits must both fit, so file names, byte ranges and algorithm names are
        // normally passed over.
        if (word.size() != HexLength(algorithm) || !AllHex(word))
            continue;
        std::string checksum(word);
        for (char& c : checksum)
            c = AsciiLower(c);
        return checksum;
    }
    return {};
}

} // namespace lumo
