/*
 * An eventfd carries the wake: Arm adds one to its counter, the notifier sees it readable, and
 * Woken empties it before calling back, so several arms in a row give one call.
 */
#include "net/wake_up.h"

#include <QSocketNotifier>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace lumo {

// The notifier stays on: the counter is readable only while armed.
WakeUp::WakeUp(Callback<> onWake) : onWake_(onWake), event_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (event_ < 0)
        return;
    notifier_ = std::make_unique<QSocketNotifier>(event_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { Woken(); });
}

WakeUp::~WakeUp() {
    notifier_.reset();
    if (event_ >= 0)
        ::close(event_);
}

void WakeUp::Arm() {
    const std::uint64_t one = 1;
    if (event_ >= 0)
        (void)!::write(event_, &one, sizeof one);
}

void WakeUp::Woken() {
    std::uint64_t count = 0;
    (void)!::read(event_, &count, sizeof count);
    // The counter is drained first, so an Arm made inside the callback brings another wake.
    onWake_();
}

} // namespace lumo
