#include "tools/lumoftp_cli/password_prompt.h"

#include "base/fd_io.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace lumo::cli {
namespace {

// The signals that end a run: the terminal's echo comes back before they take effect.
constexpr std::array kEndingSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

volatile std::sig_atomic_t caughtSignal = 0;

void NoteSignal(int signal) {
    caughtSignal = signal;
}

// While it lives, the ending signals only interrupt the read; afterwards the one that came is raised again
// with the handlers the program had.
class SignalsHeld {
public:
    SignalsHeld() {
        caughtSignal = 0;
        struct sigaction noting {};
        noting.sa_handler = NoteSignal;
        sigemptyset(&noting.sa_mask);
        noting.sa_flags = 0; // no SA_RESTART: the read returns
        for (std::size_t i = 0; i < kEndingSignals.size(); ++i)
            sigaction(kEndingSignals[i], &noting, &saved_[i]);
    }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;
    ~SignalsHeld() {
        for (std::size_t i = 0; i < kEndingSignals.size(); ++i)
            sigaction(kEndingSignals[i], &saved_[i], nullptr);
        if (caughtSignal != 0)
            std::raise(caughtSignal);
    }

private:
    std::array<struct sigaction, kEndingSignals.size()> saved_{};
};

class TerminalPrompt : public PasswordPrompt {
public:
    explicit TerminalPrompt(int fd) : fd_(fd) {}
    TerminalPrompt(const TerminalPrompt&) = delete;
    TerminalPrompt& operator=(const TerminalPrompt&) = delete;
    ~TerminalPrompt() override { ::close(fd_); }

    std::optional<std::string> AskPassword(const std::string& prompt) override {
        termios before{};
        if (::tcgetattr(fd_, &before) != 0)
            return std::nullopt;
        std::optional<std::string> line;
        {
            const SignalsHeld held;
            // The echo goes before the prompt shows, so nothing typed after it is ever seen.
            termios quiet = before;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            quiet.c_lflag |= ECHONL;
            if (::tcsetattr(fd_, TCSAFLUSH, &quiet) == 0 && WriteAll(fd_, prompt.data(), prompt.size()))
                line = ReadLine();
            ::tcsetattr(fd_, TCSAFLUSH, &before);
        }
        return line;
    }

private:
    std::optional<std::string> ReadLine() {
        std::string line;
        for (;;) {
            char c = 0;
            const ssize_t count = ::read(fd_, &c, 1);
            if (count < 0 && errno == EINTR && caughtSignal == 0)
                continue;
            if (count <= 0)
                return std::nullopt;
            if (c == '\n')
                break;
            line += c;
        }
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        return line;
    }

    int fd_;
};

} // namespace

std::unique_ptr<PasswordPrompt> ControllingTerminalPrompt() {
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    return std::make_unique<TerminalPrompt>(fd);
}

} // namespace lumo::cli
