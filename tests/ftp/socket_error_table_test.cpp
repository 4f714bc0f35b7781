// Every socket error number the table names, and what it means to the user.
#include "ftp/socket_error_table.h"

#include <gtest/gtest.h>
#include <string>

namespace lumo {
namespace {

using E = FtpError;

TEST(SocketErrorTable, EveryRow) {
    struct Case {
        SocketError code;
        FtpError error;
        std::string text;
    };
    const std::string internal = "Unexpected internal error in component";
    const Case cases[] = {
        {10093, E::ftpeWinsockNotInitialized, "Winsock not initialized"},
        {10050, E::ftpeNetworkDown, "Network down"},
        {10013, E::ftpeInvalidAddress, "Invalid address specified"},
        {10004, E::ftpeInternal, internal},
        {10014, E::ftpeInternal, internal},
        {10022, E::ftpeInternal, internal},
        {10036, E::ftpeInternal, internal},
        {10038, E::ftpeInternal, internal},
        {10040, E::ftpeInternal, internal},
        {10045, E::ftpeInternal, internal},
        {10047, E::ftpeInternal, internal},
        {10048, E::ftpeInternal, internal},
        {10056, E::ftpeInternal, internal},
        {10057, E::ftpeInternal, internal},
        {10058, E::ftpeInternal, internal},
        {10052, E::ftpeWinsockError, "General Winsock Error"},
        {10055, E::ftpeWinsockError, "General Winsock Error"},
        {10053, E::ftpeConnectionAborted, "Connection aborted due to timeout or other failure"},
        {10054, E::ftpeConnectionReset, "Connection reset by remote side"},
        {10060, E::ftpeTimeout, "timeout"},
        {10024, E::ftpeOutOfSockets, "Out of sockets"},
        {10051, E::ftpeNetworkUnreachable, "Network unreachable"},
        {10049, E::ftpeAddressNotAvailable, "Address not available"},
        {10061, E::ftpeConnectionRefused, "Connection Refused"},
        {10065, E::ftpeHostUnreachable, "Host Unreachable"},
        {11001, E::ftpeAddressResolution, "Address resolution error"},
        {11002, E::ftpeAddressResolution, "Address resolution error"},
        {11003, E::ftpeAddressResolution, "Address resolution error"},
        {11004, E::ftpeAddressResolution, "Address resolution error"},
        {10037, E::ftpeUnknown, "Unknown Error"},
        {10039, E::ftpeUnknown, "Unknown Error"},
        {10041, E::ftpeUnknown, "Unknown Error"},
        {10044, E::ftpeUnknown, "Unknown Error"},
        {10046, E::ftpeUnknown, "Unknown Error"},
        {10059, E::ftpeUnknown, "Unknown Error"},
        {10000, E::ftpeUnknown, "Unknown Error"},
    };
    for (const Case& c : cases) {
        const SocketErrorMeaning meaning = MeaningOfSocketError(c.code);
        EXPECT_EQ(meaning.error, c.error) << c.code;
        EXPECT_EQ(meaning.text, c.text) << c.code;
    }
}

} // namespace
} // namespace lumo
