// Engines side by side on the one thread, each with connections of its own: every transfer goes on from
// its own sockets' notifications, so none runs inside another's and none waits for another to end. Two
// uploads and two downloads progress together (each upload's progress reports come between the first and
// the last of every other transfer's, and the reverse) and arrive byte-exact.
#include "tests/ftp/engine_session.h"
#include "tests/ftp/real_server_fixture.h"
#include "tests/support/event_loop_wait.h"
#include "tests/support/test_files.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace lumo::test {
namespace {

// Large enough that each transfer takes many turns of the event loop.
constexpr std::int64_t kFileBytes = 24LL << 20;
constexpr int kUploads = 2;
constexpr int kEngines = kUploads + 2;

// Notes the progress reports of one engine in the order of every engine's, and hands each report on to
// the engine's recorder.
class ProgressTap {
public:
    void Watch(TLumoFtp& ftp, int engine, std::vector<int>& order) {
        engine_ = engine;
        order_ = &order;
        chained_ = ftp.OnFtpInfo;
        ftp.OnFtpInfo = TLumoFtp::TFtpInfoEvent::Member<&ProgressTap::Info>(this);
    }

private:
    void Info(TLumoFtp* sender, FtpInfo info, const std::string& text) {
        if (info == FtpInfo::ftpiProgress)
            order_->push_back(engine_);
        chained_(sender, info, text);
    }

    int engine_ = 0;
    std::vector<int>* order_ = nullptr;
    TLumoFtp::TFtpInfoEvent chained_;
};

// Whether a report of `other` comes between the first and the last report of `engine`.
bool ReportedWhileRunning(const std::vector<int>& order, int engine, int other) {
    const auto first = std::find(order.begin(), order.end(), engine);
    const auto last = std::find(order.rbegin(), order.rend(), engine).base();
    return first != order.end() && std::find(first, last, other) != last;
}

// The order as runs of one engine's reports: "0x320 1x320 2x32 ...".
std::string Runs(const std::vector<int>& order) {
    std::string runs;
    for (auto run = order.begin(); run != order.end();) {
        const auto next = std::find_if(run, order.end(), [&](int engine) { return engine != *run; });
        runs += std::to_string(*run) + "x" + std::to_string(next - run) + " ";
        run = next;
    }
    return runs;
}

class SideBySide : public RealServerSetupTest {
protected:
    std::string Name(int engine) const {
        return (engine < kUploads ? "up" : "down") + std::to_string(engine) + ".bin";
    }
    std::string Contents(int engine) const { return PatternBytes(kFileBytes, 100 + engine); }
    // Uploads read a local file; downloads fetch one the server holds.
    bool Prepare(int engine) const {
        return engine < kUploads ? WriteWholeFile(LocalPath(Name(engine)), Contents(engine))
                                 : WriteWholeFile(DiskPath(Name(engine)), Contents(engine));
    }
    void Start(EngineSession& session, int engine) const {
        session.Ftp().SetRemoteFile(Name(engine));
        session.Ftp().SetLocalFile(LocalPath(Name(engine)));
        session.Clear();
        if (engine < kUploads)
            session.Ftp().StoreFile(false);
        else
            session.Ftp().RetrieveFile(false);
    }
    std::optional<std::string> Arrived(int engine) const {
        return ReadWholeFile(engine < kUploads ? DiskPath(Name(engine)) : LocalPath(Name(engine)));
    }
};

TEST_P(SideBySide, TwoUploadsAndTwoDownloadsProgressTogether) {
    std::array<EngineSession, kEngines> sessions;
    std::array<ProgressTap, kEngines> taps;
    std::vector<int> order;
    order.reserve(static_cast<std::size_t>(kEngines * (kFileBytes / TLumoFtp::kDataBlock + 16)));
    for (int engine = 0; engine < kEngines; ++engine) {
        ASSERT_TRUE(Prepare(engine)) << Name(engine);
        ASSERT_TRUE(LoginToTestDir(sessions[engine]));
        taps[engine].Watch(sessions[engine].Ftp(), engine, order);
    }
    // Both uploads in one turn of the loop; the downloads, many times faster, once both uploads move.
    for (int engine = 0; engine < kUploads; ++engine)
        Start(sessions[engine], engine);
    const auto moved = [&](int engine) {
        return std::find(order.begin(), order.end(), engine) != order.end();
    };
    ASSERT_TRUE(PumpUntil([&] { return moved(0) && moved(1); }, 60000)) << Runs(order);
    for (int engine = kUploads; engine < kEngines; ++engine)
        Start(sessions[engine], engine);
    for (int engine = 0; engine < kEngines; ++engine) {
        SCOPED_TRACE(Name(engine));
        EngineSession& session = sessions[engine];
        const EngineEvent completion =
            engine < kUploads ? EngineEvent::FileStored : EngineEvent::FileReceived;
        ASSERT_TRUE(session.WaitFor(completion, 60000)) << session.Dump();
        EXPECT_EQ(session.SuccessAt(completion), true) << session.Dump();
        EXPECT_TRUE(session.Errors().empty()) << session.Dump();
        EXPECT_EQ(session.Ftp().BytesTransferred(), kFileBytes);
        EXPECT_TRUE(SameBytes(Arrived(engine), Contents(engine)));
    }
    // Every upload with every other transfer; the two downloads, which read in bursts that fill the
    // socket's buffer, need not meet each other.
    for (int engine = 0; engine < kEngines; ++engine) {
        for (int other = 0; other < kEngines; ++other) {
            if (other == engine || (engine >= kUploads && other >= kUploads))
                continue;
            EXPECT_TRUE(ReportedWhileRunning(order, engine, other))
                << Name(other) << " made no progress while " << Name(engine) << " ran: " << Runs(order);
        }
    }
}

// Plain and over TLS, both servers, both kinds of data connection.
INSTANTIATE_TEST_SUITE_P(
    Servers, SideBySide,
    testing::Values(ServerSetup{ServerKind::PyFtpd, DataMode::Passive},
                    ServerSetup{ServerKind::Vsftpd, DataMode::Active},
                    ServerSetup{ServerKind::PyFtpd, DataMode::Active, IpFamily::V4, ServerTls::Required},
                    ServerSetup{ServerKind::Vsftpd, DataMode::Passive, IpFamily::V4, ServerTls::Required}),
    SetupNamer());

} // namespace
} // namespace lumo::test
