#include "stores/glib_context_pump.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <glib.h>

namespace lumo {

namespace {

// Bounds one pass, so that a source that is always ready cannot starve Qt's own events.
constexpr int kMaxDispatchesPerPass = 16;

bool QtDrivesGlib() {
    const QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    return dispatcher && dispatcher->inherits("QEventDispatcherGlib");
}

} // namespace

GlibContextPump& GlibContextPump::Instance() {
    static QPointer<GlibContextPump> instance;
    if (!instance)
        instance = new GlibContextPump(QCoreApplication::instance());
    return *instance;
}

GlibContextPump::GlibContextPump(QObject* parent) : QObject(parent), context_(g_main_context_default()) {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { Pump(); });
}

GlibContextPump::~GlibContextPump() {
    Stop();
}

void GlibContextPump::Hold() {
    if (holds_++ == 0)
        Start();
}

void GlibContextPump::Release() {
    if (--holds_ == 0)
        Stop();
}

void GlibContextPump::Start() {
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    if (owned_ || !dispatcher || QtDrivesGlib() || !g_main_context_acquire(context_))
        return;
    owned_ = true;
    // The loop is running the caller now and comes by here before it next waits.
    beforeWaiting_ =
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] { Pump(); });
}

void GlibContextPump::Stop() {
    if (!owned_)
        return;
    owned_ = false;
    QObject::disconnect(beforeWaiting_);
    StopWatching();
    g_main_context_release(context_);
}

void GlibContextPump::Pump() {
    DispatchDue();
    // What was dispatched may have ended the last request, or run a nested loop that pumped already.
    if (owned_)
        WatchContext();
}

void GlibContextPump::DispatchDue() {
    for (int i = 0; owned_ && i < kMaxDispatchesPerPass && g_main_context_iteration(context_, FALSE); ++i) {
    }
}

void GlibContextPump::WatchContext() {
    StopWatching();
    gint priority = 0;
    g_main_context_prepare(context_, &priority);
    int timeoutMs = -1;
    int count = 0;
    while ((count = g_main_context_query(context_, priority, &timeoutMs, fds_.data(),
                                         static_cast<int>(fds_.size()))) > static_cast<int>(fds_.size()))
        fds_.resize(static_cast<std::size_t>(count));
    fds_.resize(static_cast<std::size_t>(count));

    for (const GPollFD& fd : fds_) {
        if (fd.events & (G_IO_IN | G_IO_HUP | G_IO_ERR))
            notifiers_.push_back(std::make_unique<QSocketNotifier>(fd.fd, QSocketNotifier::Read));
        if (fd.events & G_IO_OUT)
            notifiers_.push_back(std::make_unique<QSocketNotifier>(fd.fd, QSocketNotifier::Write));
    }
    for (const auto& notifier : notifiers_)
        QObject::connect(notifier.get(), &QSocketNotifier::activated, this, [this] { Pump(); });
    if (timeoutMs >= 0)
        timer_.start(timeoutMs);
}

void GlibContextPump::StopWatching() {
    // Also called from a notifier's own signal, where deleting it at once would pull it from under Qt.
    for (auto& notifier : notifiers_) {
        notifier->setEnabled(false);
        notifier.release()->deleteLater();
    }
    notifiers_.clear();
    timer_.stop();
}

} // namespace lumo
