#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// Runs shut-downs that were asked for on a thread that must not run them itself (a sensor-link
// thread delivering a fatal event): one worker, started on first use, joined at destruction.
class InstanceReaper {
public:
    InstanceReaper() = default;
    ~InstanceReaper();
    InstanceReaper(const InstanceReaper&) = delete;
    InstanceReaper& operator=(const InstanceReaper&) = delete;

    void post(std::function<void()> job);
    // True once every posted job has run (waits at most timeout).
    bool waitIdle(std::chrono::milliseconds timeout);
    bool isWorkerThread() const;

private:
    void workerProc();

    mutable std::mutex mutex_;                // guards the fields below
    std::condition_variable cv_;              // work arrived, work done, or stopping
    std::deque<std::function<void()>> jobs_;  // waiting jobs, in order
    bool busy_ = false;                       // a job is running
    bool stopping_ = false;                   // the destructor runs
    std::thread worker_;                      // started by the first post
};
