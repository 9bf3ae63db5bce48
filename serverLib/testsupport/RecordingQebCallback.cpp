/*
 * Keeps copies of the events' fields under a mutex, and the counting and waiting calls all read
 * that list. Waiters are woken and the hook runs after the unlock, so the hook can call back into
 * this object.
 */
#include "serverLib/testsupport/RecordingQebCallback.h"

#include "serverLib/Qeb/QebEvent.h"

#include <algorithm>

void RecordingQebCallback::notify(QebEvent* event)
{
    {
        std::lock_guard lock(mutex_);
        seen_.push_back({event->level, event->code, event->address, event->name});
    }
    cv_.notify_all();
    if (onEvent)
        onEvent(event);
}

bool RecordingQebCallback::waitFor(size_t n, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return seen_.size() >= n; });
}

bool RecordingQebCallback::waitForCode(uint32_t code, std::chrono::milliseconds timeout) const
{
    // An event that arrived before the call counts too, so clear first when waiting for a new one.
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] {
        return std::any_of(seen_.begin(), seen_.end(), [code](const Seen& s) { return s.code == code; });
    });
}

size_t RecordingQebCallback::count(uint32_t code) const
{
    std::lock_guard lock(mutex_);
    return static_cast<size_t>(std::count_if(seen_.begin(), seen_.end(), [code](const Seen& s) { return s.code == code; }));
}

std::vector<RecordingQebCallback::Seen> RecordingQebCallback::seen() const
{
    std::lock_guard lock(mutex_);
    return seen_;
}

void RecordingQebCallback::clear()
{
    std::lock_guard lock(mutex_);
    seen_.clear();
}
