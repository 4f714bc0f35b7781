// QueueSetReport: the transfer queue's sets as the desktop hears of them. A set begins when a row of the
// list goes into transit while none was running, and ends when the queue has nothing more in hand; what it
// moved and what failed are the rows that finished since the last end.
#pragma once

#include "session/transfer_list.h"
#include "window/desktop_notifier.h"

#include <QMetaObject>
#include <cstdint>
#include <optional>
#include <set>

namespace lumo {

class QueueSetReport {
public:
    QueueSetReport(TransferList& list, DesktopNotifier& notifier);
    QueueSetReport(const QueueSetReport&) = delete;
    QueueSetReport& operator=(const QueueSetReport&) = delete;
    ~QueueSetReport();

    // The queue has nothing more in hand.
    void Ended();

private:
    void ListChanged();
    // The bytes done of the set's files of known size.
    std::optional<double> Progress() const;

    TransferList& list_;
    DesktopNotifier& notifier_;
    std::set<std::uint64_t> reported_;
    QMetaObject::Connection changed_;
    QMetaObject::Connection reset_;
};

} // namespace lumo
