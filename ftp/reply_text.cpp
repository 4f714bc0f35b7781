/*
 * Parses the reply lines a server sends and builds the arguments of PORT and EPRT commands, each
 * function working only on the text passed to it, so they can be called in any order. A reply that
 * lacks the expected shape gives an empty optional or an empty string, and the SYST reader falls
 * back to the default type. TransferSizeText returns a view into the reply, which must outlive it;
 * its result then goes to TransferSizeNumber or TransferSizeValue.
 */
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
    // A 5xx reply refuses the command, so words in its error text must not be taken for a system
    // name.
    if (!reply.empty() && reply[0] == '5')
        return TFTPServerType::ftpstDefault;
    // The length test comes first because substr throws when it starts past the end. Upper-casing
    // makes the searches below ignore case, which is why the words are spelled in capitals.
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
    // "VMS" contains "VM", so it has to be tested first. Either match replaces what the table
    // found.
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
    // The closing quote has to lie within these 999 characters; a longer directory gives an empty
    // result, not a cut one.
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

std::string ExtendedPortArgument(std::string_view address, std::uint16_t port) {
    const std::string_view host = address.substr(0, address.find('%'));
    // Only an IPv6 address holds a colon, so that alone picks the family number.
    const char family = host.find(':') != std::string_view::npos ? '2' : '1';
    return std::string("|") + family + "|" + std::string(host) + "|" + std::to_string(port) + "|";
}

std::optional<PassiveAddress> PassiveAddressFromPasvReply(std::string_view reply) {
    if (!reply.starts_with("227"))
        return std::nullopt;
    // Skipping to the first digit makes the parentheses optional.
    std::size_t at = 3;
    while (at < reply.size() && !IsAsciiDigit(reply[at]))
        ++at;
    unsigned numbers[6];
    for (int i = 0; i < 6; ++i) {
        if (i > 0) {
            if (at >= reply.size() || reply[at] != ',')
                return std::nullopt;
            ++at;
        }
        const std::size_t start = at;
        // At most three digits are taken, which keeps the number small. A fourth digit is left
        // standing and fails the comma test or the check after the loop.
        while (at < reply.size() && IsAsciiDigit(reply[at]) && at - start < 3)
            ++at;
        const std::optional<unsigned> number =
            ParseUnsignedDecimal<unsigned>(reply.substr(start, at - start));
        if (!number || *number > 255)
            return std::nullopt;
        numbers[i] = *number;
    }
    // Rejects a seventh number or an overlong last one: "19,1370" reads 137 and leaves "0" here.
    if (at < reply.size() && (IsAsciiDigit(reply[at]) || reply[at] == ','))
        return std::nullopt;
    PassiveAddress target;
    target.address = std::to_string(numbers[0]) + "." + std::to_string(numbers[1]) + "." +
                     std::to_string(numbers[2]) + "." + std::to_string(numbers[3]);
    // With each number at most 255 the largest result is 255 * 256 + 255 = 65535, so the cast
    // loses nothing.
    target.port = static_cast<std::uint16_t>(numbers[4] * 256 + numbers[5]);
    return target;
}

std::optional<std::uint16_t> PortFromEpsvReply(std::string_view reply) {
    if (!reply.starts_with("229"))
        return std::nullopt;
    const std::size_t open = reply.find('(');
    // Ensures that the three delimiters and at least one character after them exist before they
    // are indexed.
    if (open == std::string_view::npos || open + 4 >= reply.size())
        return std::nullopt;
    const char delimiter = reply[open + 1];
    // A digit cannot be the delimiter, as it could not be told from the digits of the port.
    if (delimiter < '!' || delimiter > '~' || IsAsciiDigit(delimiter) || reply[open + 2] != delimiter ||
        reply[open + 3] != delimiter)
        return std::nullopt;
    const std::string_view rest = reply.substr(open + 4);
    const std::size_t end = rest.find(delimiter);
    if (end == std::string_view::npos || end + 1 >= rest.size() || rest[end + 1] != ')')
        return std::nullopt;
    return ParseUnsignedDecimal<std::uint16_t>(rest.substr(0, end));
}

bool FeatureLineNames(std::string_view line, std::string_view feature) {
    while (line.starts_with(' '))
        line.remove_prefix(1);
    // The whole first word is compared, so "UTF8X" does not match "UTF8". The line must come
    // without its CR LF, or a CR would count as part of the word.
    return EqualIgnoringAsciiCase(line.substr(0, line.find(' ')), feature);
}

std::optional<std::string_view> TransferSizeText(std::string_view reply) {
    const std::size_t open = reply.find('(');
    if (open == std::string_view::npos)
        return std::nullopt;
    // Without a blank after the parenthesis, as in "(123456)", there is no size text.
    const std::size_t blank = reply.find(' ', open + 1);
    if (blank == std::string_view::npos)
        return std::nullopt;
    return reply.substr(open + 1, blank - open - 1);
}

std::optional<std::int64_t> TransferSizeNumber(std::string_view sizeText) {
    return ParseUnsignedDecimal<std::int64_t>(sizeText);
}

std::int64_t TransferSizeValue(std::string_view sizeText) {
    // A real size of 0 looks the same as an unknown one here; TransferSizeNumber tells them apart.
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
    // The subtraction cannot wrap, since start stops at the line's end at the latest.
    if (line.size() - start < 4 || !EqualIgnoringAsciiCase(line.substr(start, 4), "PASS"))
        return std::string(line);
    const std::size_t afterVerb = start + 4;
    if (afterVerb < line.size() && line[afterVerb] != ' ' && line[afterVerb] != '\r' &&
        line[afterVerb] != '\n')
        return std::string(line); // a longer word, such as PASSIVE
    const bool endsWithCrLf = line.size() >= 2 && line.substr(line.size() - 2) == "\r\n";
    // Leading blanks and the spelling of the verb are kept: "  pass abc" becomes "  pass
    // ********". A PASS without an argument gets the mask too.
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
