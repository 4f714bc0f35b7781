#include "net/tls_lingering_close.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace lumo {

void TlsLingeringClose::Start(std::unique_ptr<TlsChannel> channel, int handle) {
    new TlsLingeringClose(std::move(channel), handle); // owned by the application until it is done
}

// Parented to the application, so that one still lingering at exit is closed with it.
TlsLingeringClose::TlsLingeringClose(std::unique_ptr<TlsChannel> channel, int handle)
    : QObject(QCoreApplication::instance()), channel_(std::move(channel)), handle_(handle),
      writeNotifier_(std::make_unique<QSocketNotifier>(handle, QSocketNotifier::Write)),
      readNotifier_(std::make_unique<QSocketNotifier>(handle, QSocketNotifier::Read)) {
    connect(writeNotifier_.get(), &QSocketNotifier::activated, this, [this] { Writable(); });
    connect(readNotifier_.get(), &QSocketNotifier::activated, this, [this] { Readable(); });
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, [this] { deleteLater(); });
    deadline_.start(kLingerSeconds * 1000);
    ShutWhenSent();
}

TlsLingeringClose::~TlsLingeringClose() {
    writeNotifier_.reset();
    readNotifier_.reset();
    channel_.reset();
    ::close(handle_);
}

void TlsLingeringClose::Writable() {
    ShutWhenSent();
}

void TlsLingeringClose::ShutWhenSent() {
    if (sent_ || !channel_->Close())
        return;
    sent_ = true;
    writeNotifier_->setEnabled(false);
    ::shutdown(handle_, SHUT_WR);
}

void TlsLingeringClose::Readable() {
    static char discard[16384]; // only ever read into, on the one thread
    ssize_t got = 0;
    while ((got = ::recv(handle_, discard, sizeof discard, 0)) > 0) {
    }
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    // The peer has closed, or reset: nothing more will come, and nothing more can go.
    readNotifier_->setEnabled(false);
    writeNotifier_->setEnabled(false);
    deleteLater();
}

} // namespace lumo
