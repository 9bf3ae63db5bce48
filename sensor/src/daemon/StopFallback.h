#pragma once
// Bounds the daemon's orderly end. Armed at a stop, it waits for the end to be done; past its
// limit it logs one line and ends the process with status 0, as a stop did before the parts were
// ended one by one: a part that does not end must not keep the process alive.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class StopFallback {
public:
    StopFallback() = default;
    // The end is done: disarms and joins the watcher.
    ~StopFallback();
    StopFallback(const StopFallback&) = delete;
    StopFallback& operator=(const StopFallback&) = delete;

    // Starts the watch (once).
    void arm(std::chrono::milliseconds limit);
    // The kernel's logs are about to end: a late line goes to stderr from here on.
    void logsEnding();

private:
    void watch(std::chrono::milliseconds limit);

    std::mutex lock_;             // over the three flags
    std::condition_variable cv_;
    bool done_ = false;           // the orderly end is over
    bool logsUp_ = true;          // the kernel's logs still take lines
    std::thread watcher_;
};
