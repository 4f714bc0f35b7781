/*
 * Takes a binding through loading, starting, cleaning up and unloading, with a dlopen handle as
 * the thing owned. Starting loads the program's own socket functions first if nothing is loaded,
 * then calls a start-up function shared by all bindings. The destructor unloads, so the handle
 * does not outlive its binding.
 */
#include "net/socket_library.h"

#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <sys/resource.h>

namespace lumo {
namespace {

// The BSD socket entry points a library must export to count as loaded.
constexpr const char* kEntryPoints[] = {
    "accept",        "bind",           "close",
    "connect",       "getpeername",    "getsockname",
    "getsockopt",    "htonl",          "htons",
    "inet_addr",     "inet_ntoa",      "ioctl",
    "listen",        "ntohl",          "ntohs",
    "recv",          "recvfrom",       "select",
    "send",          "sendto",         "setsockopt",
    "shutdown",      "socket",         "gethostbyaddr",
    "gethostbyname", "getprotobyname", "getprotobynumber",
    "getservbyname", "getservbyport",  "gethostname",
};

int SystemStartup() {
    return 0;
}

SocketStartupFunction startupFunction = SystemStartup;

constexpr std::size_t kMaxLibraryName = 255;

// A named library must define the entry itself; one of its dependencies doing so does not count.
bool Defines(void* library, bool named, const char* entry) {
    // dlsym on a handle searches the library's dependencies as well, so "send" could be found in
    // the C library behind an unrelated one. For a named library, the file holding the symbol is
    // therefore compared with the file the handle stands for.
    void* symbol = dlsym(library, entry);
    if (!symbol || !named)
        return symbol != nullptr;
    link_map* map = nullptr;
    Dl_info info{};
    return dlinfo(library, RTLD_DI_LINKMAP, &map) == 0 && dladdr(symbol, &info) != 0 && info.dli_fname &&
           std::strcmp(info.dli_fname, map->l_name) == 0;
}

} // namespace

void SetSocketStartupForTesting(SocketStartupFunction startup) {
    startupFunction = startup ? startup : SystemStartup;
}

SocketLibraryBinding::~SocketLibraryBinding() {
    UnloadWinsock();
}

bool SocketLibraryBinding::LoadWinsock(std::string_view fileName) {
    // Cleared first, so each failing return below leaves the binding not loaded.
    libLoaded_ = false;
    if (libHandle_) {
        dlclose(libHandle_);
        libHandle_ = nullptr;
    }
    const std::string name(fileName.substr(0, kMaxLibraryName));
    // A null name opens the program itself together with its libraries. RTLD_NOW makes unresolved
    // functions fail here and not at their first call.
    libHandle_ = dlopen(name.empty() ? nullptr : name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!libHandle_)
        return false;
    for (const char* entry : kEntryPoints) {
        if (!Defines(libHandle_, !name.empty(), entry))
            return false;
    }
    // Set only after the whole list has passed. After a missing entry the handle stays open until
    // the next load or unload closes it.
    libLoaded_ = true;
    return true;
}

bool SocketLibraryBinding::StartWinsock() {
    // A repeated start succeeds without calling the start-up function again.
    if (winsockStarted_)
        return true;
    if (!libLoaded_)
        LoadWinsock();
    if (libLoaded_ && startupFunction() == 0) {
        winsockStarted_ = true;
        description_ = "POSIX sockets";
        systemStatus_ = "Running";
        rlimit files{};
        // Sockets use file descriptors, so the soft descriptor limit bounds them; 0 means it could
        // not be read.
        maxSockets_ = getrlimit(RLIMIT_NOFILE, &files) == 0 ? static_cast<int>(files.rlim_cur) : 0;
    }
    return winsockStarted_;
}

void SocketLibraryBinding::CleanupWinsock() {
    // The library stays loaded, so a later start need not load it again.
    winsockStarted_ = false;
}

void SocketLibraryBinding::UnloadWinsock() {
    if (winsockStarted_)
        CleanupWinsock();
    if (libHandle_) {
        dlclose(libHandle_);
        libHandle_ = nullptr;
    }
    libLoaded_ = false;
}

} // namespace lumo
