// Loading, starting, cleaning up and unloading a component's socket library binding.
#include "net/lumo_socket.h"
#include "net/socket_library.h"

#include <gtest/gtest.h>

namespace lumo {
namespace {

// Both replacement start-up functions count here, so the number covers failed attempts too. The
// counter outlives a test, which is why SetUp zeroes it.
int startups = 0;
int CountingStartup() {
    ++startups;
    return 0;
}
// Counts before it fails, so a test can tell a second attempt from a remembered failure.
int FailingStartup() {
    ++startups;
    return wsa::kSYSNOTREADY;
}

class SocketLibrary : public ::testing::Test {
protected:
    void SetUp() override { startups = 0; }
    // The replacement is set through a free function, not on a binding, so it would otherwise
    // carry over into the next test.
    void TearDown() override { SetSocketStartupForTesting(nullptr); }
};

TEST_F(SocketLibrary, StartLoadsOnceAndStartsOnce) {
    SetSocketStartupForTesting(CountingStartup);
    SocketLibraryBinding binding;
    EXPECT_FALSE(binding.LibLoaded());
    EXPECT_FALSE(binding.WinsockStarted());
    EXPECT_TRUE(binding.StartWinsock());
    EXPECT_TRUE(binding.LibLoaded());
    EXPECT_TRUE(binding.StartWinsock());
    // Two successful StartWinsock calls but one start-up: the second call found the binding
    // started already.
    EXPECT_EQ(startups, 1);
    EXPECT_FALSE(binding.Description().empty());
    EXPECT_FALSE(binding.SystemStatus().empty());
    EXPECT_GT(binding.MaxSockets(), 0);
}

TEST_F(SocketLibrary, FailedStartUpKeepsTheLibraryLoadedAndIsRetried) {
    SetSocketStartupForTesting(FailingStartup);
    SocketLibraryBinding binding;
    EXPECT_FALSE(binding.StartWinsock());
    EXPECT_TRUE(binding.LibLoaded());
    EXPECT_FALSE(binding.WinsockStarted());
    SetSocketStartupForTesting(CountingStartup);
    EXPECT_TRUE(binding.StartWinsock());
    // One failing and one succeeding attempt: the failure was not remembered.
    EXPECT_EQ(startups, 2);
}

TEST_F(SocketLibrary, LibraryWithoutTheSocketEntriesDoesNotLoad) {
    struct Case {
        const char* name;
        bool loads;
    };
    const Case cases[] = {
        {"", true},
        {"libc.so.6", true},
        {"libm.so.6", false}, // exists, but has no socket functions
        {"/nonexistent/libsock.so", false},
    };
    // Each row gets a fresh binding, so a library loaded by one row cannot make the next look
    // loaded.
    for (const Case& c : cases) {
        SocketLibraryBinding binding;
        EXPECT_EQ(binding.LoadWinsock(c.name), c.loads) << c.name;
        EXPECT_EQ(binding.LibLoaded(), c.loads) << c.name;
    }
}

TEST_F(SocketLibrary, NoLibraryMeansNoStartUp) {
    SetSocketStartupForTesting(CountingStartup);
    SocketLibraryBinding binding;
    EXPECT_FALSE(binding.LoadWinsock("libm.so.6"));
    // StartWinsock loads the default library again, which succeeds.
    EXPECT_TRUE(binding.StartWinsock());
    EXPECT_EQ(startups, 1);
}

// Cleanup goes back one state, from started to loaded; unload goes from started straight to not
// loaded. The second StartWinsock proves that a cleaned-up binding can be started again.
TEST_F(SocketLibrary, CleanupAndUnloadStepDownThroughTheStates) {
    SocketLibraryBinding binding;
    binding.UnloadWinsock(); // never started: nothing happens
    EXPECT_FALSE(binding.LibLoaded());
    ASSERT_TRUE(binding.StartWinsock());
    binding.CleanupWinsock();
    EXPECT_FALSE(binding.WinsockStarted());
    EXPECT_TRUE(binding.LibLoaded());
    ASSERT_TRUE(binding.StartWinsock());
    binding.UnloadWinsock();
    EXPECT_FALSE(binding.WinsockStarted());
    EXPECT_FALSE(binding.LibLoaded());
}

TEST_F(SocketLibrary, EachComponentHasItsOwnBinding) {
    TLumoSocket first, second;
    ASSERT_TRUE(first.StartWinsock());
    ASSERT_TRUE(second.StartWinsock());
    // Unloading the first must leave the second started, though both use the same default library.
    first.UnloadWinsock();
    EXPECT_FALSE(first.WinsockStarted());
    EXPECT_TRUE(second.WinsockStarted());
}

} // namespace
} // namespace lumo
