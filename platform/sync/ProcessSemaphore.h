#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <condition_variable>
#include <string>

namespace platform {

// A counted semaphore known by name within this process. It exists while any handle to it
// is held, as a kernel semaphore would; unlike a POSIX named semaphore it never outlives the
// process, so a name that embeds the process id cannot meet a stale one.
class ProcessSemaphore {
public:
    // Makes the semaphore; null when one of that name exists already.
    static std::shared_ptr<ProcessSemaphore> create(const std::string& name, long initial, long maximum);
    // Null when no semaphore of that name exists.
    static std::shared_ptr<ProcessSemaphore> open(const std::string& name);

    ~ProcessSemaphore();
    ProcessSemaphore(const ProcessSemaphore&) = delete;
    ProcessSemaphore& operator=(const ProcessSemaphore&) = delete;

    // Takes one count; true when one was available within the time-out.
    bool wait(std::chrono::milliseconds timeout);
    bool tryWait() { return wait(std::chrono::milliseconds(0)); }
    // Gives counts back. False (and nothing changes) when that would pass the maximum.
    bool release(long count = 1, long* previous = nullptr);
    long count() const;
    // Threads asleep in wait() now; a release from here on reaches them.
    long waiting() const;
    const std::string& name() const { return name_; }

private:
    ProcessSemaphore(std::string name, long initial, long maximum);
    std::string name_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    long count_;
    long maximum_;
    long waiting_ = 0;
};

} // namespace platform
