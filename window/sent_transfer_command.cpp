/*
 * Classifies one sent FTP command line as a retrieve, a store or a restart with its offset;
 * anything else, including a restart whose offset does not parse, yields a default command.
 */
#include "window/sent_transfer_command.h"

#include "base/ascii.h"
#include "base/decimal.h"

namespace lumo {

SentTransferCommand ReadSentTransferCommand(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.remove_suffix(1);
    const std::string_view verb = line.substr(0, line.find(' '));
    // "REST 100" splits into "REST" and "100"; without a space the whole line is the verb.
    const std::string_view argument =
        verb.size() < line.size() ? line.substr(verb.size() + 1) : std::string_view();
    if (EqualIgnoringAsciiCase(verb, "RETR"))
        return {SentTransferCommand::Kind::Retrieve};
    if (EqualIgnoringAsciiCase(verb, "STOR"))
        return {SentTransferCommand::Kind::Store};
    if (EqualIgnoringAsciiCase(verb, "REST")) {
        if (const auto offset = ParseUnsignedDecimal<std::int64_t>(argument))
            return {SentTransferCommand::Kind::Restart, *offset};
    }
    return {};
}

} // namespace lumo
