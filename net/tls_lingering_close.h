// The end of an established TLS connection, after its socket has let go of it.
// The close_notify and whatever the peer has not taken yet leave as it takes
// them; then our side of TCP is shut, and what the peer still sends (a session
// ticket, say) is read and dropped until it closes. Closing a descriptor with
// unread data makes the system reset the connection and drop what it had not
// sent, so only then is the descriptor closed. A peer that does not finish
// within kLingerSeconds is cut off. Lives on the event loop, deletes itself.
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
    void Readable();
    void ShutWhenSent();

    std::unique_ptr<TlsChannel> channel_;
    int handle_;
    std::unique_ptr<QSocketNotifier> writeNotifier_;
    std::unique_ptr<QSocketNotifier> readNotifier_;
    QTimer deadline_;
    bool sent_ = false;
};

} // namespace lumo
