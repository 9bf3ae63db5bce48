#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <span>
#include <vector>

namespace platform {

// An event that threads wait on: manual reset stays set until reset(); auto reset releases
// one waiter and clears itself.
class Event {
public:
    Event(bool manualReset, bool initiallySet);
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void set();
    void reset();
    bool isSet() const;

    // True when the event was signalled within the time-out (an auto-reset event is consumed).
    bool wait(std::chrono::milliseconds timeout);

    // Index of the first signalled event in the list, or -1 on time-out.
    static int waitForAny(std::span<Event* const> events, std::chrono::milliseconds timeout);

private:
    struct Waiter;
    bool tryConsumeLocked();
    void addWaiter(Waiter* w);
    void removeWaiter(Waiter* w);

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool manualReset_;
    bool set_;
    std::vector<Waiter*> waiters_;
};

} // namespace platform
