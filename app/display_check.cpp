/*
 * Tells, before a QApplication exists, why no window could be opened, or nothing when one looks
 * possible. The checks run from cheap to costly: a platform named in the environment ends them at
 * once, then an empty DISPLAY is reported, and only a display of this machine is tried with a real
 * connection, closed again straight away.
 */
#include "app/display_check.h"

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace lumo {

namespace {

bool Connects(const std::string& path, bool abstract) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0; // an abstract name starts with a zero byte
    // One byte of sun_path stays free, so a file path keeps the terminating zero that address{}
    // put there.
    if (path.size() + offset >= sizeof(address.sun_path)) {
        ::close(fd);
        return false;
    }
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    // Each byte counted here belongs to an abstract name, so passing the whole structure's size
    // would ask for a different socket. For display 0 the path has 17 bytes, 18 with the leading
    // zero.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    ::close(fd);
    return connected;
}

// A display of this machine (":0", "unix:0", ":0.0") answers on its socket; others are left to Qt.
bool LocalDisplayAnswers(std::string_view display) {
    // Four characters go, not five: the colon stays for the next test, so "unix:0" becomes ":0".
    if (display.starts_with("unix:"))
        display.remove_prefix(4);
    if (!display.starts_with(":"))
        return true;
    std::string_view number = display.substr(1);
    number = number.substr(0, number.find('.'));
    const std::string path = "/tmp/.X11-unix/X" + std::string(number);
    return Connects(path, false) || Connects(path, true);
}

} // namespace

std::optional<std::string> MissingDisplay() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform)
        return std::nullopt;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return "no graphical display: DISPLAY is not set.";
    if (!LocalDisplayAnswers(display))
        return std::string("the display ") + display + " does not answer.";
    return std::nullopt;
}

} // namespace lumo
