#include "net/tls_lingering_close.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <unistd.h>

namespace lumo {

void TlsLingeringClose::Start(std::unique_ptr<TlsChannel> channel, int handle) {
    new TlsLingeringClose(std::move(channel), handle); // owned by the application until it is done
}

// Parented to the application, so that one still lingering at exit is closed with it.
TlsLingeringClose::TlsLingeringClose(std::unique_ptr<TlsChannel> channel, int handle)
    : QObject(QCoreApplication::instance()), channel_(std::move(channel)), handle_(handle),
      notifier_(std::make_unique<QSocketNotifier>(handle, QSocketNotifier::Write)) {
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { Writable(); });
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, [this] { deleteLater(); });
    deadline_.start(kLingerSeconds * 1000);
}

TlsLingeringClose::~TlsLingeringClose() {
    notifier_.reset();
    channel_.reset();
    ::close(handle_);
}

void TlsLingeringClose::Writable() {
    if (!channel_->Close())
        return;
    notifier_->setEnabled(false);
    deleteLater();
}

} // namespace lumo
