// lumoftp-cli: the FTP engine from the command line, for scripts and benchmarks.
#include "tools/lumoftp_cli/cli_commands.h"

#include <QCoreApplication>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::ios::sync_with_stdio(false);
    // The engine relies on the plain POSIX event dispatcher.
    qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    const int status = lumo::cli::RunCli(args, std::cin, std::cout, std::cerr);
    std::cout.flush();
    return status;
}
