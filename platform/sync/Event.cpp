/*
 * Implements events on a mutex and a condition variable, with a second path for threads that wait
 * on several events at once. Single waits sleep on the event's own condition variable; waitForAny
 * registers one Waiter with every event in its list and sleeps on that. set() wakes both kinds,
 * and whichever thread first locks the event consumes an auto-reset signal while the others go
 * back to waiting.
 */
#include "Event.h"

#include <algorithm>

namespace platform {

// A multi-event waiter registers one of these with each event it waits on; set() wakes it.
// Lock order: Event::mutex_ before Waiter::mutex.
struct Event::Waiter {
    std::mutex mutex;
    std::condition_variable cv;
    // Remembers a set() that arrives while the waiter is scanning and not yet asleep; guarded by
    // mutex.
    bool woken = false;
};

Event::Event(bool manualReset, bool initiallySet) : manualReset_(manualReset), set_(initiallySet) {}

void Event::set() {
    std::lock_guard lock(mutex_);
    set_ = true;
    if (manualReset_) {
        cv_.notify_all();
    } else {
        cv_.notify_one();
    }
    for (Waiter* w : waiters_) {
        std::lock_guard wl(w->mutex);
        w->woken = true;
        w->cv.notify_all();
    }
}

void Event::reset() {
    std::lock_guard lock(mutex_);
    set_ = false;
}

bool Event::isSet() const {
    std::lock_guard lock(mutex_);
    return set_;
}

// The caller must hold mutex_, so that testing and clearing the flag are one step.
bool Event::tryConsumeLocked() {
    if (!set_) {
        return false;
    }
    if (!manualReset_) {
        set_ = false;
    }
    return true;
}

bool Event::wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!set_) {
        // The flag is tested again after a time-out, since set() may have run before the mutex was
        // regained.
        if (cv_.wait_until(lock, deadline) == std::cv_status::timeout && !set_) {
            return false;
        }
    }
    return tryConsumeLocked();
}

void Event::addWaiter(Waiter* w) {
    std::lock_guard lock(mutex_);
    waiters_.push_back(w);
}

void Event::removeWaiter(Waiter* w) {
    std::lock_guard lock(mutex_);
    waiters_.erase(std::remove(waiters_.begin(), waiters_.end(), w), waiters_.end());
}

int Event::waitForAny(std::span<Event* const> events, std::chrono::milliseconds timeout) {
    Waiter waiter;
    // Registration precedes the first scan; a set() falling between scan and registration would
    // otherwise wake nobody.
    for (Event* e : events) {
        e->addWaiter(&waiter);
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int found = -1;
    for (;;) {
        // The lowest index wins: with events 1 and 2 set, 1 is consumed and 2 stays set.
        for (std::size_t i = 0; i < events.size() && found < 0; ++i) {
            std::lock_guard lock(events[i]->mutex_);
            if (events[i]->tryConsumeLocked()) {
                found = static_cast<int>(i);
            }
        }
        if (found >= 0) {
            break;
        }
        std::unique_lock wl(waiter.mutex);
        if (!waiter.woken && waiter.cv.wait_until(wl, deadline, [&] { return waiter.woken; }) == false) {
            // Timed out: one last look, since a set() may have raced the deadline.
            wl.unlock();
            for (std::size_t i = 0; i < events.size() && found < 0; ++i) {
                std::lock_guard lock(events[i]->mutex_);
                if (events[i]->tryConsumeLocked()) {
                    found = static_cast<int>(i);
                }
            }
            break;
        }
        // Cleared before the next scan, so a set() during that scan prevents the next sleep.
        waiter.woken = false;
    }
    // The waiter lives on this stack frame, so no event may keep its pointer after the return.
    for (Event* e : events) {
        e->removeWaiter(&waiter);
    }
    return found;
}

} // namespace platform
