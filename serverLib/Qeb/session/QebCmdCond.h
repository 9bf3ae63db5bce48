#pragma once

#include "platform/sync/Event.h"

#include <atomic>
#include <cstdint>

namespace qeb {

// How a command ended, as its sender sees it. The sender and the command share it, so a sender
// that stopped waiting leaves the command nothing stale to write into, and a command finished
// by its answer or by the session's close leaves the sender a status to read.
class QebCmdCond {
public:
    QebCmdCond() = default;
    QebCmdCond(const QebCmdCond&) = delete;
    QebCmdCond& operator=(const QebCmdCond&) = delete;

    // Records the status and wakes the sender; only the first call counts.
    void complete(uint16_t status)
    {
        if (finished_.exchange(true))
            return;
        status_ = status;
        completed.set();
    }
    bool isComplete() const { return completed.isSet(); }
    // The response's status once complete (0xFFFF "Connection Closed" when the session ended).
    uint16_t status() const { return status_; }

    platform::Event completed{true, false}; // manual reset, raised by complete

private:
    std::atomic<bool> finished_{false}; // complete has run
    std::atomic<uint16_t> status_{0};  // the response's status
};

} // namespace qeb
