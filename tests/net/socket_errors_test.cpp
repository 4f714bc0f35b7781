// Translation of the platform's error codes into the socket library numbering.
#include "net/winsock_errors.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <netdb.h>

namespace lumo {
namespace {

// Every row is checked with EXPECT_EQ, so one wrong row does not hide those after it, and the
// errno number printed with a failure tells which row it was. The mapping is not one to one: EPIPE
// and ECONNRESET both give kECONNRESET, EBADF gives kENOTSOCK, and EIO shows an error that ends up
// as kUnknown.
TEST(SocketErrors, ErrnoTranslatesByMeaning) {
    struct Case {
        int error;
        SocketError expected;
    };
    const Case cases[] = {
        {0, 0},
        {ECONNREFUSED, wsa::kECONNREFUSED},
        {ECONNRESET, wsa::kECONNRESET},
        {EPIPE, wsa::kECONNRESET},
        {ETIMEDOUT, wsa::kETIMEDOUT},
        {ENETUNREACH, wsa::kENETUNREACH},
        {EHOSTUNREACH, wsa::kEHOSTUNREACH},
        {EADDRINUSE, wsa::kEADDRINUSE},
        {EADDRNOTAVAIL, wsa::kEADDRNOTAVAIL},
        {EBADF, wsa::kENOTSOCK},
        {EMFILE, wsa::kEMFILE},
        {ENOBUFS, wsa::kENOBUFS},
        {EACCES, wsa::kEACCES},
        {ENOTCONN, wsa::kENOTCONN},
        {EIO, wsa::kUnknown},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SocketErrorFromErrno(c.error), c.expected) << c.error;
}

// The second argument carries errno, which getaddrinfo makes meaningful with EAI_SYSTEM.
TEST(SocketErrors, ResolverCodesBecomeHostLookupErrors) {
    EXPECT_EQ(SocketErrorFromResolver(0, 0), 0);
    EXPECT_EQ(SocketErrorFromResolver(EAI_NONAME, 0), wsa::kHOST_NOT_FOUND);
    EXPECT_EQ(SocketErrorFromResolver(EAI_AGAIN, 0), wsa::kTRY_AGAIN);
    EXPECT_EQ(SocketErrorFromResolver(EAI_FAIL, 0), wsa::kNO_RECOVERY);
    // EAI_SYSTEM must yield the same code as the errno table gives for ECONNREFUSED.
    EXPECT_EQ(SocketErrorFromResolver(EAI_SYSTEM, ECONNREFUSED), wsa::kECONNREFUSED);
}

} // namespace
} // namespace lumo
