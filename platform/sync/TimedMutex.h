#pragma once

#include <chrono>
#include <mutex>

namespace platform {

// A lock that can be waited for with a time-out; recursive for its owner, like the mutex it replaces.
class TimedMutex {
public:
    TimedMutex() = default;
    TimedMutex(const TimedMutex&) = delete;
    TimedMutex& operator=(const TimedMutex&) = delete;

    // True when the lock was taken within the time-out.
    bool lockFor(std::chrono::milliseconds timeout) { return mutex_.try_lock_for(timeout); }
    bool try_lock() { return mutex_.try_lock(); }
    // For std::unique_lock's timed forms.
    template <class Rep, class Period>
    bool try_lock_for(const std::chrono::duration<Rep, Period>& timeout)
    {
        return mutex_.try_lock_for(timeout);
    }
    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }

private:
    std::recursive_timed_mutex mutex_;
};

} // namespace platform
