/*
 * Clears two bits in the calling thread's effective capability set and later puts back those that
 * were set before, through the raw system calls, where pid 0 stands for the calling thread.
 */
#include "tests/support/file_modes_obeyed.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace lumo::test {

namespace {

// Both capabilities live in the first word of the sets.
constexpr std::uint32_t kOverrides = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

bool Get(__user_cap_data_struct (&data)[2]) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capget, &header, data) == 0;
}

bool Set(__user_cap_data_struct (&data)[2]) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capset, &header, data) == 0;
}

} // namespace

FileModesObeyed::FileModesObeyed() {
    __user_cap_data_struct data[2] = {};
    if (!Get(data) || (data[0].effective & kOverrides) == 0)
        return;
    const std::uint32_t dropped = data[0].effective & kOverrides;
    // Only the effective set changes: the permitted set keeps the bits, without which the
    // destructor could not raise them again.
    data[0].effective &= ~kOverrides;
    if (Set(data))
        droppedLow_ = dropped;
}

FileModesObeyed::~FileModesObeyed() {
    __user_cap_data_struct data[2] = {};
    if (droppedLow_ == 0 || !Get(data))
        return;
    data[0].effective |= droppedLow_;
    Set(data);
}

} // namespace lumo::test
