// Binding of one component to the system's socket library.
//
// The socket functions here are part of the C library and need no start-up,
// but components still load, start, clean up and unload their binding so that
// everything above sees the same states and failures on every platform. A named
// library is opened for real and must export every socket entry point.
#pragma once

#include <string>
#include <string_view>

namespace lumo {

// Test seam: the start-up call, returning 0 or a socket error number.
using SocketStartupFunction = int (*)();
void SetSocketStartupForTesting(SocketStartupFunction startup); // nullptr restores the real one

class SocketLibraryBinding {
public:
    SocketLibraryBinding() = default;
    SocketLibraryBinding(const SocketLibraryBinding&) = delete;
    SocketLibraryBinding& operator=(const SocketLibraryBinding&) = delete;
    ~SocketLibraryBinding();

    // Empty name: the socket functions the program is linked with.
    bool LoadWinsock(std::string_view fileName = {});
    bool StartWinsock();
    void CleanupWinsock();
    void UnloadWinsock();

    bool LibLoaded() const { return libLoaded_; }
    bool WinsockStarted() const { return winsockStarted_; }
    const std::string& Description() const { return description_; }
    const std::string& SystemStatus() const { return systemStatus_; }
    int MaxSockets() const { return maxSockets_; }

private:
    void* libHandle_ = nullptr;
    bool libLoaded_ = false;
    bool winsockStarted_ = false;
    std::string description_;
    std::string systemStatus_;
    int maxSockets_ = 0;
};

} // namespace lumo
