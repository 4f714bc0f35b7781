// Wakes its owner from the event loop when no socket became ready: for
// input that TLS has taken off the socket already (decrypted or not yet),
// where no read notifier can see it.
// Arming it costs a system call and no allocation.
#pragma once

#include "net/callback.h"

#include <memory>

class QSocketNotifier;

namespace lumo {

class WakeUp {
public:
    explicit WakeUp(Callback<> onWake);
    WakeUp(const WakeUp&) = delete;
    WakeUp& operator=(const WakeUp&) = delete;
    ~WakeUp();

    // The callback runs once from the event loop, however often this was called before.
    void Arm();

private:
    void Woken();

    Callback<> onWake_;
    int event_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace lumo
