// lumoftp-cli: the FTP engine from the command line, for scripts and benchmarks.
#include "stores/password_store.h"
#include "tools/lumoftp_cli/cli_commands.h"
#include "tools/lumoftp_cli/saved_servers.h"

#include <QCoreApplication>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::ios::sync_with_stdio(false);
    // The engine relies on the plain POSIX event dispatcher.
    qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    const std::unique_ptr<lumo::cli::PasswordPrompt> terminal = lumo::cli::ControllingTerminalPrompt();
    lumo::cli::CliContext context;
    context.serverList = lumo::cli::WindowServerListLocation(lumo::ProgramDirectory(), LUMO_WINDOW_DIRECTORY);
    context.keyringService = std::string(lumo::PasswordStore::kDefaultService);
    context.prompt = terminal.get();
    context.errorIsTerminal = ::isatty(STDERR_FILENO) == 1;
    const int status = lumo::cli::RunCli(args, context, std::cin, std::cout, std::cerr);
    std::cout.flush();
    return status;
}
