/*
 * Copies the callback's fields into a list under a mutex, then wakes waiters and runs the test's
 * hook after the mutex is released, so the hook can call seen or count without deadlocking.
 */
#include "serverLib/testsupport/RecordingNotification.h"

void RecordingNotification::notify()
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        seen_.push_back({status, code, msg, data, payload});
    }
    cv_.notify_all();
    if (onNotify)
        onNotify();
}

std::vector<RecordingNotification::Seen> RecordingNotification::seen() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return seen_;
}

size_t RecordingNotification::count() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return seen_.size();
}

bool RecordingNotification::waitFor(size_t n, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return seen_.size() >= n; });
}
