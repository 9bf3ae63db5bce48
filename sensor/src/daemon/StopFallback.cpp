/*
 * Runs one watcher thread that sleeps on the condition variable until the destructor sets done_ or
 * the limit passes, and in the latter case ends the process.
 */
#include "sensor/src/daemon/StopFallback.h"

#include "sensor/src/kernel/de_log2.h"
#include "sensor/src/kernel/pe_fatal.h"

#include <unistd.h>

#include <cstdio>

StopFallback::~StopFallback()
{
    {
        // The lock must be free again before the join, as the watcher needs it to wake and return.
        std::lock_guard<std::mutex> g(lock_);
        done_ = true;
    }
    cv_.notify_all();
    if (watcher_.joinable())
        watcher_.join();
}

void StopFallback::arm(std::chrono::milliseconds limit)
{
    // A second call changes nothing: the first limit stands.
    if (!watcher_.joinable())
        watcher_ = std::thread([this, limit] { watch(limit); });
}

void StopFallback::logsEnding()
{
    // Waits for a late line being written: the logs end after it.
    std::lock_guard<std::mutex> g(lock_);
    logsUp_ = false;
}

void StopFallback::watch(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> g(lock_);
    if (cv_.wait_for(g, limit, [this] { return done_; }))
        return;
    const double seconds = std::chrono::duration<double>(limit).count();
    // The lock stays held up to _exit, so logsEnding cannot return while the line is being
    // written.
    if (logsUp_) {
        deLog2Printf(peSysLog(), 0, "Stop: the parts did not end within %.1f s; the process ends without them%s",
                     seconds, mainTimeStamp());
        deLog2Flush(PE_COMP_ID_NONE);
        deLog2CloseFile();
    } else {
        char line[96];
        const int n = std::snprintf(line, sizeof line, "tarnwick2: the kernel did not end within %.1f s\n", seconds);
        if (n > 0) {
            const ssize_t written = ::write(STDERR_FILENO, line, (size_t)n);
            (void)written;
        }
    }
    // _exit skips the stdio flush, so buffered output would be lost.
    std::fflush(stdout);
    _exit(0);
}
