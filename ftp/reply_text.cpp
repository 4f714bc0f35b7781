#include "ftp/reply_text.h"

#include "base/ascii.h"
#include "base/decimal.h"

#include <algorithm>

namespace lumo {
namespace {

bool Holds(const std::string& text, std::string_view word) {
    return text.find(word) != std::string::npos;
}

constexpr std::size_t kMaxSystText = 99;
constexpr std::size_t kMaxPwdDirectory = 999;
constexpr std::string_view kPasswordMask = "********";

} // namespace

TFTPServerType ServerTypeFromSystReply(std::string_view reply) {
    if (!reply.empty() && reply[0] == '5')
        return TFTPServerType::ftpstDefault;
    const std::string text =
        ToAsciiUpper(reply.size() > 4 ? reply.substr(4, kMaxSystText) : std::string_view());
    TFTPServerType type = TFTPServerType::ftpstDefault;
    struct Word {
        std::string_view word;
        TFTPServerType type;
    };
    static constexpr Word kWords[] = {
        {"UNIX", TFTPServerType::ftpstUNIX},
        {"CLIX", TFTPServerType::ftpstClix},
        {"ULTRIX", TFTPServerType::ftpstULTRIX},
        {"MVS", TFTPServerType::ftpstMVS},
        {"QVT", TFTPServerType::ftpstQVT},
        {"NCSA", TFTPServerType::ftpstNCSA},
        {"CHAMELEON", TFTPServerType::ftpstChameleon},
    };
    for (const Word& w : kWords) {
        if (Holds(text, w.word))
            type = w.type;
    }
    if (Holds(text, "VMS"))
        type = Holds(text, "MULTINET") ? TFTPServerType::ftpstVmsMultinet : TFTPServerType::ftpstVmsUcx;
    else if (Holds(text, "VM"))
        type = Holds(text, "VPS") ? TFTPServerType::ftpstVMVPS : TFTPServerType::ftpstVM;
    if (text.starts_with("WINDOWS_NT"))
        type = TFTPServerType::ftpstWindowsNT;
    return type;
}

std::string DirectoryFromPwdReply(std::string_view reply) {
    const std::size_t open = reply.find('"');
    if (open == std::string_view::npos)
        return {};
    const std::string_view rest = reply.substr(open + 1, kMaxPwdDirectory);
    const std::size_t close = rest.find('"');
    if (close == std::string_view::npos)
        return {};
    return std::string(rest.substr(0, close));
}

std::string PortArgument(std::string_view dottedAddress, std::uint16_t port) {
    std::string argument(dottedAddress);
    std::replace(argument.begin(), argument.end(), '.', ',');
    argument += ',' + std::to_string(port / 256) + ',' + std::to_string(port % 256);
    return argument;
}

std::optional<std::string_view> TransferSizeText(std::string_view reply) {
    const std::size_t open = reply.find('(');
    if (open == std::string_view::npos)
        return std::nullopt;
    const std::size_t blank = reply.find(' ', open + 1);
    if (blank == std::string_view::npos)
        return std::nullopt;
    return reply.substr(open + 1, blank - open - 1);
}

std::optional<std::int64_t> TransferSizeNumber(std::string_view sizeText) {
    return ParseUnsignedDecimal<std::int64_t>(sizeText);
}

std::int64_t TransferSizeValue(std::string_view sizeText) {
    return TransferSizeNumber(sizeText).value_or(0);
}

std::optional<std::int64_t> SizeFromSizeReply(std::string_view reply) {
    if (reply.substr(0, 4) != "213 ")
        return std::nullopt;
    std::string_view digits = reply.substr(4);
    while (!digits.empty() && digits.back() == ' ')
        digits.remove_suffix(1);
    return ParseUnsignedDecimal<std::int64_t>(digits);
}

std::string LineForLog(std::string_view line) {
    std::size_t start = 0;
    while (start < line.size() && line[start] == ' ')
        ++start;
    if (line.size() - start < 4 || !EqualIgnoringAsciiCase(line.substr(start, 4), "PASS"))
        return std::string(line);
    const std::size_t afterVerb = start + 4;
    if (afterVerb < line.size() && line[afterVerb] != ' ' && line[afterVerb] != '\r' &&
        line[afterVerb] != '\n')
        return std::string(line); // a longer word, such as PASSIVE
    const bool endsWithCrLf = line.size() >= 2 && line.substr(line.size() - 2) == "\r\n";
    std::string masked(line.substr(0, afterVerb));
    masked += ' ';
    masked += kPasswordMask;
    if (endsWithCrLf)
        masked += "\r\n";
    return masked;
}

bool HoldsLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

} // namespace lumo
