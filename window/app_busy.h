// AppBusy: the application-wide busy state, shown as the wait cursor over every window of the program.
// Setting it twice or clearing it twice is harmless: it is one state, not a count.
#pragma once

namespace lumo {

class AppBusy {
public:
    AppBusy() = default;
    AppBusy(const AppBusy&) = delete;
    AppBusy& operator=(const AppBusy&) = delete;
    ~AppBusy();

    void Set();
    void Clear();
    bool IsSet() const { return set_; }

private:
    bool set_ = false;
};

} // namespace lumo
