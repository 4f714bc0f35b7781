// The test binaries run Qt's plain POSIX dispatcher, as the program does, so GLib's default context is
// driven by nothing but the pump.
#include "stores/glib_context_pump.h"
#include "tests/support/event_loop_wait.h"

#include <QAbstractEventDispatcher>
#include <atomic>
#include <glib.h>
#include <gtest/gtest.h>
#include <thread>

namespace lumo {
namespace {

gboolean SetFlag(gpointer flag) {
    static_cast<std::atomic<bool>*>(flag)->store(true);
    return G_SOURCE_REMOVE;
}

bool LoopUntil(const std::function<bool()>& done) {
    return test::PumpUntil(done, 30000);
}

TEST(GlibContextPump, RunsIdleAndTimeoutSourcesWhileHeld) {
    std::atomic<bool> idle = false;
    std::atomic<bool> timeout = false;
    GlibContextPump::Instance().Hold();
    g_idle_add(SetFlag, &idle);
    g_timeout_add(20, SetFlag, &timeout);
    EXPECT_TRUE(LoopUntil([&] { return idle && timeout; }));
    GlibContextPump::Instance().Release();
}

TEST(GlibContextPump, SourceAddedByAnotherThreadWakesTheLoop) {
    std::atomic<bool> ran = false;
    GlibContextPump::Instance().Hold();
    std::thread other([&] { g_idle_add(SetFlag, &ran); });
    other.join();
    EXPECT_TRUE(LoopUntil([&] { return ran.load(); }));
    GlibContextPump::Instance().Release();
}

TEST(GlibContextPump, RunsNothingOnceReleased) {
    std::atomic<bool> ran = false;
    GlibContextPump::Instance().Hold();
    GlibContextPump::Instance().Release();
    const guint source = g_idle_add(SetFlag, &ran);
    // A held pump dispatches each time the loop is about to wait: let it wait twice.
    int waits = 0;
    const QMetaObject::Connection counting = QObject::connect(
        QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, [&] { ++waits; });
    EXPECT_TRUE(LoopUntil([&] { return waits >= 2; }));
    QObject::disconnect(counting);
    EXPECT_FALSE(ran);
    g_source_remove(source);
}

} // namespace
} // namespace lumo
