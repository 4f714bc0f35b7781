// What a TLS session reads the socket through: one receive of up to
// kBufferBytes into a fixed buffer whenever it is empty, and the session's
// small reads (a record's header, then its body) served from there. A download
// then costs a system call per many records instead of two per record. The
// buffer is made once with the reader; nothing is allocated per read, and
// nothing is moved within it: it is refilled only once empty.
//
// Bytes held here are off the socket, so its read notifier no longer announces
// them: the owner asks Held() after each read.
#pragma once

#include <cstddef>
#include <memory>

struct bio_st;
struct bio_method_st;

namespace lumo {

class TlsSocketReader {
public:
    static constexpr std::size_t kBufferBytes = 256 * 1024;

    explicit TlsSocketReader(int handle);
    TlsSocketReader(const TlsSocketReader&) = delete;
    TlsSocketReader& operator=(const TlsSocketReader&) = delete;

    // A new source BIO over this reader for SSL_set_bio, which takes it; this reader must outlive it.
    // nullptr when out of memory.
    bio_st* MakeBio();

    // Bytes received from the socket that the session has not read yet.
    std::size_t Held() const { return end_ - start_; }

private:
    static bio_method_st* Method();
    static int Read(bio_st* bio, char* into, std::size_t wanted, std::size_t* got);
    static long Control(bio_st* bio, int command, long number, void* pointer);
    int Serve(bio_st* bio, char* into, std::size_t wanted, std::size_t* got);
    bool Refill(bio_st* bio);

    int handle_;
    std::unique_ptr<char[]> buffer_;
    std::size_t start_ = 0;
    std::size_t end_ = 0;
    bool endOfStream_ = false; // the peer closed its side of TCP
};

} // namespace lumo
