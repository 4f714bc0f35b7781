// Reading what a server's replies say and writing what commands carry.
// Pure text functions, no sockets.
#pragma once

#include "ftp/ftp_types.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumo {

// Server family named in the reply to SYST; later words override earlier ones, and a text that begins
// with "Windows_NT" names a Windows server whatever follows.
TFTPServerType ServerTypeFromSystReply(std::string_view reply);

// The directory between the first two double quotes of a PWD reply, or empty.
std::string DirectoryFromPwdReply(std::string_view reply);

// "h1,h2,h3,h4,p1,p2" for a PORT command.
std::string PortArgument(std::string_view dottedAddress, std::uint16_t port);

// "|1|a.b.c.d|port|" or "|2|ipv6|port|" for an EPRT command; a zone ("%eth0") is left out, as it means
// nothing to the server.
std::string ExtendedPortArgument(std::string_view address, std::uint16_t port);

// Where a reply to PASV says to connect: "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)." The six numbers
// are read from the first digit after the code on, each from 0 to 255; the port may come out as 0.
struct PassiveAddress {
    std::string address; // dotted IPv4
    std::uint16_t port = 0;
};
std::optional<PassiveAddress> PassiveAddressFromPasvReply(std::string_view reply);

// The port of a reply to EPSV: "229 Entering Extended Passive Mode (|||6446|)", any printable delimiter in
// place of "|"; the port may come out as 0.
std::optional<std::uint16_t> PortFromEpsvReply(std::string_view reply);

// Whether a line of a FEAT reply names the feature, as " UTF8" does: its first word, in any case, after
// the blank that feature lines begin with (some servers leave it out); parameters may follow.
bool FeatureLineNames(std::string_view line, std::string_view feature);

// The text after the first "(" up to the blank that follows, as in
// "150 Opening BINARY mode data connection for a.zip (123456 bytes).".
std::optional<std::string_view> TransferSizeText(std::string_view reply);

// A size text read as a byte count, if it is a plain decimal number from 0 to 2^63-1.
std::optional<std::int64_t> TransferSizeNumber(std::string_view sizeText);

// The same with 0 for unknown, as the size is reported.
std::int64_t TransferSizeValue(std::string_view sizeText);

// The file size in a "213 <size>" reply to SIZE, if it holds one.
std::optional<std::int64_t> SizeFromSizeReply(std::string_view reply);

// The line as the log may show it: a PASS command's argument becomes a fixed
// mask, whatever its length, so neither the password nor its length shows.
std::string LineForLog(std::string_view line);

// A command holding CR or LF would smuggle a second command onto the wire.
bool HoldsLineBreak(std::string_view text);

} // namespace lumo
