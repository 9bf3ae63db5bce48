#pragma once

#include "platform/sync/Event.h"
#include "platform/sync/TimedMutex.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

namespace qeb {

// The session lock: a critical section for short work and a busy flag that public operations
// hold for their whole run, so one operation at a time talks to the sensor while the
// session's own threads can still take the critical section. Both are taken through guards.
class QebAccess {
public:
    // Holds the busy flag and the critical section.
    using Busy = std::unique_lock<QebAccess>;
    // Holds the critical section alone.
    using Section = std::unique_lock<platform::TimedMutex>;

    // Leaves a held critical section for its lifetime, so the receive thread can deliver while
    // the holder waits; takes it again at its end.
    class Released {
    public:
        explicit Released(QebAccess& access) : cs_(access.cs_) { cs_.unlock(); }
        ~Released() { cs_.lock(); }
        Released(const Released&) = delete;
        Released& operator=(const Released&) = delete;

    private:
        platform::TimedMutex& cs_;
    };

    QebAccess() = default;
    QebAccess(const QebAccess&) = delete;
    QebAccess& operator=(const QebAccess&) = delete;
    virtual ~QebAccess() = default;

    Busy busy() { return Busy(*this); }
    Section section() { return Section(cs_); }

    // Takes the critical section unless keepTrying() turns false while waiting; the guard owns
    // nothing then. For the session's own threads, so that a thread holding the critical section
    // can still end and join them.
    template <class KeepTrying>
    Section sectionWhile(KeepTrying keepTrying)
    {
        Section section(cs_, std::defer_lock);
        while (!section.try_lock_for(std::chrono::milliseconds(20)) && keepTrying()) {
        }
        return section;
    }
    Section sectionUnless(const std::atomic<bool>& stop)
    {
        return sectionWhile([&stop] { return !stop.load(); });
    }
    // Takes a released section guard again, unless stop turns true while waiting.
    bool retakeUnless(Section& section, const std::atomic<bool>& stop)
    {
        section = sectionUnless(stop);
        return section.owns_lock();
    }

    // For Busy: waits for the busy flag, sets it; returns holding the critical section.
    void lock();
    // For Busy: clears the busy flag, wakes one waiter, leaves the critical section.
    void unlock();

protected:
    platform::TimedMutex cs_;
    bool busy_ = false;
    uint32_t waiters_ = 0;
    platform::Event busyFree_{false, false}; // wakes one waiter for the busy flag
    platform::Event wake_{true, false};      // the callback thread's wake-up signal
};

} // namespace qeb
