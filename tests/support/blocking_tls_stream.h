// TLS as a client over one non-blocking socket, used the blocking way: every call waits, bounded by a
// time-out, until OpenSSL has what it needs. For the fixtures' own checks, not for the engine.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>

struct ssl_st;
struct ssl_ctx_st;

namespace lumo::test {

class BlockingTlsStream {
public:
    // The handshake on `fd` (kept open by the caller). `caFile` (may be empty) holds the authorities to
    // trust; `host` is the name or address the certificate must name. `resumeFrom` offers that stream's
    // session. Null, with the reason, when the handshake failed.
    static std::unique_ptr<BlockingTlsStream> Connect(int fd, const std::string& caFile,
                                                      const std::string& host,
                                                      const BlockingTlsStream* resumeFrom, int timeoutMs,
                                                      std::string* error);
    ~BlockingTlsStream();
    BlockingTlsStream(const BlockingTlsStream&) = delete;
    BlockingTlsStream& operator=(const BlockingTlsStream&) = delete;

    // Bytes read, 0 once the peer ended the stream (with or without close_notify), -1 on failure.
    ssize_t Read(char* buffer, std::size_t capacity, int timeoutMs, std::string* error);
    bool Write(std::string_view bytes, int timeoutMs, std::string* error);
    // Sends close_notify; does not wait for the peer's.
    void Shutdown(int timeoutMs);

    long VerifyResult() const;
    bool SessionReused() const;
    std::string PeerFingerprint() const;

private:
    BlockingTlsStream(int fd, ssl_ctx_st* context, ssl_st* ssl) : fd_(fd), context_(context), ssl_(ssl) {}
    // After a call that returned `result`: waits for what OpenSSL asked for; false when it failed instead.
    bool Await(int result, int timeoutMs, std::string* error);

    int fd_;
    ssl_ctx_st* context_;
    ssl_st* ssl_;
};

} // namespace lumo::test
