/*
 * Runs handed-over closures one at a time, in order of arrival, on a worker thread that the first
 * hand() starts. One mutex guards the queue and both flags; one condition variable wakes the
 * worker as well as drain().
 */
#include "serverLib/Qeb/session/QebReaper.h"

#include "platform/sync/ThreadName.h"

namespace qeb {

QebReaper& QebReaper::instance()
{
    static QebReaper reaper;
    return reaper;
}

QebReaper::~QebReaper()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void QebReaper::hand(std::function<void()> work)
{
    {
        std::lock_guard lock(mutex_);
        work_.push_back(std::move(work));
        if (!thread_.joinable())
            thread_ = std::thread([this] { run(); });
    }
    cv_.notify_all();
}

bool QebReaper::drain(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [this] { return work_.empty() && !busy_; });
}

void QebReaper::run()
{
    platform::setCurrentThreadName("QebReaper");
    std::unique_lock lock(mutex_);
    for (;;) {
        while (!stop_ && work_.empty())
            cv_.wait_for(lock, std::chrono::seconds(1));
        // Tested after the wait, not stop_: work still queued when the destructor sets stop_ is
        // run before the join returns.
        if (work_.empty())
            return; // stopping with nothing left
        auto work = std::move(work_.front());
        work_.pop_front();
        busy_ = true;
        // Unlocked so that the work may call hand() itself; busy_ keeps drain() waiting meanwhile.
        lock.unlock();
        work();
        lock.lock();
        busy_ = false;
        cv_.notify_all();
    }
}

} // namespace qeb
