/*
 * Queues jobs for one worker thread, which runs them singly in posting order. Posting, waiting and
 * destruction share one mutex and condition variable; once the destructor has set stopping_, new
 * jobs are dropped while queued ones still run.
 */
#include "serverLib/Orvex/libsrc/front/InstanceReaper.h"

#include "platform/sync/ThreadName.h"

InstanceReaper::~InstanceReaper()
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    if (worker_.joinable()) {
        if (worker_.get_id() == std::this_thread::get_id()) {
            worker_.detach();
        } else {
            worker_.join();
        }
    }
}

void InstanceReaper::post(std::function<void()> job)
{
    std::lock_guard<std::mutex> guard(mutex_);
    if (stopping_) return;
    jobs_.push_back(std::move(job));
    if (!worker_.joinable()) worker_ = std::thread(&InstanceReaper::workerProc, this);
    cv_.notify_all();
}

bool InstanceReaper::waitIdle(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // An empty queue is not enough: the worker takes a job off before running it, and busy_ covers
    // that time.
    return cv_.wait_for(lock, timeout, [this] { return jobs_.empty() && !busy_; });
}

bool InstanceReaper::isWorkerThread() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return worker_.get_id() == std::this_thread::get_id();
}

void InstanceReaper::workerProc()
{
    platform::setCurrentThreadName("OrvexReaper");
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // Jobs still waiting at destruction are run: each frees an instance.
        while (!cv_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_ || !jobs_.empty(); })) {
        }
        if (jobs_.empty()) break;
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        busy_ = true;
        // Unlocked so that the job may itself call post or isWorkerThread, which take the same
        // mutex.
        lock.unlock();
        job();
        lock.lock();
        busy_ = false;
        cv_.notify_all();
    }
}
