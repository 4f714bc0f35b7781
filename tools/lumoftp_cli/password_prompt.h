// Where the driver may ask for a password: the controlling terminal, never standard input or output (which
// may carry a file). Without a terminal nobody is asked.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace lumo::cli {

class PasswordPrompt {
public:
    virtual ~PasswordPrompt() = default;
    // The line typed after `prompt`, without its line end, the typing not shown; nullopt when nothing
    // could be read (the terminal closed, end of input).
    virtual std::optional<std::string> AskPassword(const std::string& prompt) = 0;
};

// The process's controlling terminal (/dev/tty), or null when it has none.
std::unique_ptr<PasswordPrompt> ControllingTerminalPrompt();

} // namespace lumo::cli
