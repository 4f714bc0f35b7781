// The test binaries run Qt's plain POSIX dispatcher, as the program does, so GLib's default context is
// driven by nothing but the pump.
#include "stores/glib_context_pump.h"

#include <QEventLoop>
#include <QTimer>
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

// Runs Qt's event loop until `done` holds, giving up after a while instead of hanging.
bool LoopUntil(const std::function<bool()>& done) {
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    check.start(1);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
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
    QEventLoop loop;
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_FALSE(ran);
    g_source_remove(source);
}

} // namespace
} // namespace lumo
