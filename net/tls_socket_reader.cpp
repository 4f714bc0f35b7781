#include "net/tls_socket_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <openssl/bio.h>
#include <sys/socket.h>

namespace lumo {
namespace {

int Create(BIO* bio) {
    BIO_set_init(bio, 1);
    return 1;
}

} // namespace

TlsSocketReader::TlsSocketReader(int handle)
    : handle_(handle), buffer_(std::make_unique_for_overwrite<char[]>(kBufferBytes)) {}

// Made on first use and kept for the life of the program, as the contexts are.
BIO_METHOD* TlsSocketReader::Method() {
    static BIO_METHOD* method = [] {
        BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "lumo socket reader");
        if (made) {
            BIO_meth_set_create(made, Create);
            BIO_meth_set_read_ex(made, Read);
            BIO_meth_set_ctrl(made, Control);
        }
        return made;
    }();
    return method;
}

BIO* TlsSocketReader::MakeBio() {
    BIO_METHOD* method = Method();
    BIO* bio = method ? BIO_new(method) : nullptr;
    if (!bio)
        return nullptr;
    BIO_set_data(bio, this);
    return bio;
}

int TlsSocketReader::Read(BIO* bio, char* into, std::size_t wanted, std::size_t* got) {
    return static_cast<TlsSocketReader*>(BIO_get_data(bio))->Serve(bio, into, wanted, got);
}

int TlsSocketReader::Serve(BIO* bio, char* into, std::size_t wanted, std::size_t* got) {
    *got = 0;
    BIO_clear_retry_flags(bio);
    if (Held() == 0 && !Refill(bio))
        return 0;
    const std::size_t taken = std::min(wanted, Held());
    std::memcpy(into, buffer_.get() + start_, taken);
    start_ += taken;
    *got = taken;
    return 1;
}

// One receive of as much as the socket holds; false when nothing came. errno
// stays that of the receive, which is how the session tells a failure.
bool TlsSocketReader::Refill(BIO* bio) {
    start_ = end_ = 0;
    ssize_t received = 0;
    do {
        received = ::recv(handle_, buffer_.get(), kBufferBytes, 0);
    } while (received < 0 && errno == EINTR);
    if (received > 0) {
        end_ = static_cast<std::size_t>(received);
        return true;
    }
    if (received == 0)
        endOfStream_ = true;
    else if (errno == EAGAIN || errno == EWOULDBLOCK)
        BIO_set_retry_read(bio);
    return false;
}

long TlsSocketReader::Control(BIO* bio, int command, long, void*) {
    const auto* self = static_cast<const TlsSocketReader*>(BIO_get_data(bio));
    switch (command) {
    case BIO_CTRL_EOF: // asked after a read that brought nothing: a close, or else a failure
        return self->endOfStream_ ? 1 : 0;
    case BIO_CTRL_PENDING:
        return static_cast<long>(self->Held());
    case BIO_CTRL_FLUSH:
        return 1;
    default:
        return 0;
    }
}

} // namespace lumo
