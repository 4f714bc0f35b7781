// The end of a TLS connection that its socket could not finish at once: the
// last ciphertext and the close_notify leave as the peer takes them, and then
// the descriptor is closed. A peer that takes nothing for kLingerSeconds loses
// them. Lives on the event loop and deletes itself.
#pragma once

#include "net/tls_channel.h"

#include <QObject>
#include <QTimer>
#include <memory>

class QSocketNotifier;

namespace lumo {

class TlsLingeringClose final : public QObject {
public:
    static constexpr int kLingerSeconds = 60;

    // Takes the channel and the descriptor it runs on.
    static void Start(std::unique_ptr<TlsChannel> channel, int handle);
    ~TlsLingeringClose() override;

private:
    TlsLingeringClose(std::unique_ptr<TlsChannel> channel, int handle);
    void Writable();

    std::unique_ptr<TlsChannel> channel_;
    int handle_;
    std::unique_ptr<QSocketNotifier> notifier_;
    QTimer deadline_;
};

} // namespace lumo
