#include "platform/card/WakeWord.h"
#include "platform/card/tests/ThreadSleeps.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using platform::WakeWord;
using Clock = std::chrono::steady_clock;

TEST(WakeWordTest, AWakeBeforeTheSleepIsNotLost) {
    // The sleeper has counted itself and let go of its mutex; the wake comes before it sleeps.
    WakeWord w;
    const uint32_t ticket = w.enter();
    w.wakeAll();
    const auto start = Clock::now();
    w.sleepUntil(ticket, start + 30s);
    w.leave();
    EXPECT_LT(Clock::now() - start, 10s);
}

TEST(WakeWordTest, EverySleeperWakes) {
    std::mutex m;
    WakeWord w;
    std::atomic<int> woken = 0;
    std::atomic<pid_t> tids[3] = {0, 0, 0};
    std::vector<std::thread> sleepers;
    for (int i = 0; i < 3; ++i)
        sleepers.emplace_back([&, i] {
            std::unique_lock lock(m);
            const uint32_t ticket = w.enter();
            tids[i] = static_cast<pid_t>(::syscall(SYS_gettid));
            lock.unlock();
            w.sleepUntil(ticket, Clock::now() + 30s);
            lock.lock();
            w.leave();
            ++woken;
        });
    const auto until = Clock::now() + 10s;
    // All three in the kernel's wait, not just counted: one wake call must reach them all.
    for (const auto& tid : tids)
        while (Clock::now() < until && (tid == 0 || !threadSleeps(tid)))
            std::this_thread::yield();
    const auto start = Clock::now();
    {
        std::lock_guard lock(m);
        w.wakeAll();
    }
    for (std::thread& t : sleepers)
        t.join();
    EXPECT_EQ(woken, 3);
    EXPECT_LT(Clock::now() - start, 10s);
}

TEST(WakeWordTest, SleepsUntilTheDeadlineWithoutAWake) {
    struct Case {
        std::chrono::milliseconds after;
    };
    for (const Case c : {Case{-5ms}, Case{0ms}, Case{20ms}}) {
        WakeWord w;
        w.wakeAll();  // no one counted: changes nothing a later sleeper waits on
        const uint32_t ticket = w.enter();
        const auto deadline = Clock::now() + c.after;
        w.sleepUntil(ticket, deadline);
        w.leave();
        const auto now = Clock::now();
        EXPECT_GE(now, deadline) << c.after.count();
        EXPECT_LT(now - deadline, 5s) << c.after.count();
    }
}

}  // namespace
