// Every socket error number the table names, and what it means to the user.
#include "ftp/socket_error_table.h"

#include <gtest/gtest.h>
#include <string>

namespace lumo {
namespace {

using enum FtpError;

// Looks up each listed code with MeaningOfSocketError and compares both halves of the answer, the
// FtpError and the text. For example, 10054 must give ftpeConnectionReset and "Connection reset by
// remote side". The rows do not depend on each other or on their order.
TEST(SocketErrorTable, EveryRow) {
    struct Case {
        SocketError code;
        FtpError error;
        std::string text;
    };
    // The ftpeInternal rows share this text. It is compared whole, so a change of wording in the
    // table needs the same change here.
    const std::string internal = "Unexpected internal error in component";
    // Several codes may fold into one error: 11001 to 11004 give ftpeAddressResolution. Neighbours
    // may also differ: 10037 is ftpeUnknown although 10036 and 10038 are ftpeInternal, and 12002
    // has its own certificate error between codes that give ftpeTls.
    const Case cases[] = {
        {10093, ftpeWinsockNotInitialized, "Winsock not initialized"},
        {10050, ftpeNetworkDown, "Network down"},
        {10013, ftpeInvalidAddress, "Invalid address specified"},
        {10004, ftpeInternal, internal},
        {10014, ftpeInternal, internal},
        {10022, ftpeInternal, internal},
        {10036, ftpeInternal, internal},
        {10038, ftpeInternal, internal},
        {10040, ftpeInternal, internal},
        {10045, ftpeInternal, internal},
        {10047, ftpeInternal, internal},
        {10048, ftpeInternal, internal},
        {10056, ftpeInternal, internal},
        {10057, ftpeInternal, internal},
        {10058, ftpeInternal, internal},
        {10052, ftpeWinsockError, "General Winsock Error"},
        {10055, ftpeWinsockError, "General Winsock Error"},
        {10053, ftpeConnectionAborted, "Connection aborted due to timeout or other failure"},
        {10054, ftpeConnectionReset, "Connection reset by remote side"},
        {10060, ftpeTimeout, "timeout"},
        {10024, ftpeOutOfSockets, "Out of sockets"},
        {10051, ftpeNetworkUnreachable, "Network unreachable"},
        {10049, ftpeAddressNotAvailable, "Address not available"},
        {10061, ftpeConnectionRefused, "Connection Refused"},
        {10065, ftpeHostUnreachable, "Host Unreachable"},
        {11001, ftpeAddressResolution, "Address resolution error"},
        {11002, ftpeAddressResolution, "Address resolution error"},
        {11003, ftpeAddressResolution, "Address resolution error"},
        {11004, ftpeAddressResolution, "Address resolution error"},
        {10037, ftpeUnknown, "Unknown Error"},
        {10039, ftpeUnknown, "Unknown Error"},
        {10041, ftpeUnknown, "Unknown Error"},
        {10044, ftpeUnknown, "Unknown Error"},
        {10046, ftpeUnknown, "Unknown Error"},
        {10059, ftpeUnknown, "Unknown Error"},
        {10000, ftpeUnknown, "Unknown Error"},
        {12001, ftpeTls, "TLS failed"},
        {12002, ftpeCertificate, "The server's certificate is not trusted"},
        {12003, ftpeTls, "TLS failed"},
        {12004, ftpeTls, "TLS failed"},
    };
    for (const Case& c : cases) {
        const SocketErrorMeaning meaning = MeaningOfSocketError(c.code);
        // EXPECT lets the loop go on after a mismatch, and the streamed code tells which row
        // failed.
        EXPECT_EQ(meaning.error, c.error) << c.code;
        EXPECT_EQ(meaning.text, c.text) << c.code;
    }
}

} // namespace
} // namespace lumo
