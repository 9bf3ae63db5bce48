#pragma once

#include "platform/sync/Event.h"
#include "platform/sync/TimedMutex.h"

#include <atomic>
#include <cstdint>

namespace qeb {

// The session lock: a critical section for short work and a busy flag that public operations
// hold for their whole run, so one operation at a time talks to the sensor while the
// session's own threads can still take the critical section.
class QebAccess {
public:
    QebAccess() = default;
    QebAccess(const QebAccess&) = delete;
    QebAccess& operator=(const QebAccess&) = delete;
    virtual ~QebAccess() = default;

    // Waits for the busy flag, sets it; returns holding the critical section.
    void lock();
    // Clears the busy flag, wakes one waiter, leaves the critical section.
    void unlock();

    void enter() { cs_.lock(); }
    void leave() { cs_.unlock(); }
    // Enters unless stop becomes true while waiting; for the session's own threads, so that
    // a thread holding the critical section can still end and join them.
    bool enterUnless(const std::atomic<bool>& stop);

protected:
    platform::TimedMutex cs_;
    bool busy_ = false;
    uint32_t waiters_ = 0;
    platform::Event busyFree_{false, false}; // wakes one waiter for the busy flag
    platform::Event wake_{true, false};      // the callback thread's wake-up signal
};

} // namespace qeb
