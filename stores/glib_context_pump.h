// The keyring library reaches the Secret Service through a library that delivers its answers on GLib's
// default main context. The program runs Qt's plain POSIX event dispatcher, which never looks at that
// context, so while a keyring request is under way this pump drives it from Qt's event loop: each time the
// loop is about to wait, it dispatches what is due on the context and then has the loop wait on the
// context's file descriptors (socket notifiers) and its next time-out (a timer) as well.
// Where Qt's own dispatcher is the GLib one, or another thread owns the context, that already happens and
// the pump stays idle. One pump serves the whole process; it lives as long as the QCoreApplication.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QTimer>
#include <memory>
#include <vector>

class QSocketNotifier;
struct _GMainContext;
struct _GPollFD;

namespace lumo {

class GlibContextPump : public QObject {
public:
    static GlibContextPump& Instance();

    // One more, or one fewer, request that waits for an answer on the context.
    void Hold();
    void Release();

private:
    explicit GlibContextPump(QObject* parent);
    ~GlibContextPump() override;

    void Start();
    void Stop();
    void Pump();
    void DispatchDue();
    void WatchContext();
    void StopWatching();

    _GMainContext* context_;
    int holds_ = 0;
    bool owned_ = false;
    std::vector<_GPollFD> fds_;
    std::vector<std::unique_ptr<QSocketNotifier>> notifiers_;
    QTimer timer_;
    QMetaObject::Connection beforeWaiting_;
};

} // namespace lumo
