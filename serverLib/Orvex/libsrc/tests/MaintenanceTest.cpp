/*
 * Checks the aggregation task's 899 s threshold by calling it directly, then runs the maintenance
 * thread against a fake clock and watches when its tasks run. The thread tests share one pattern:
 * start the thread, wait until it waits on the clock, and only then move the clock or call stop.
 * Results are read straight after a tick returns, so the tests depend on the tasks having run by
 * then.
 */
#include "serverLib/Orvex/libsrc/front/AggregationTask.h"
#include "serverLib/Orvex/libsrc/front/MaintenanceThread.h"
#include "serverLib/testsupport/fake/FakeOrvexClock.h"

#include "platform/sync/ThreadName.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Records the tick times it is run with and the thread it runs on.
class RecordingTask : public OrvexTask {
public:
    void run(time_t now) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        runs.push_back(now);
        threadName = platform::currentThreadName();
        // Runs with the mutex still held, so a hook that called times() would lock it a second
        // time and hang.
        if (onRun) onRun();
    }
    void reset(time_t start) override {}
    std::vector<time_t> times()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return runs;
    }

    std::mutex mutex;
    std::vector<time_t> runs;
    std::string threadName;
    // Set it before the thread starts, because run() reads it on that thread.
    std::function<void()> onRun;
};

TEST(AggregationTaskTest, RunsOnlyOnce899SecondsHavePassed)
{
    const time_t t = 50'000;
    AggregationTask task(t, nullptr);
    task.run(t + 885);
    EXPECT_EQ(task.lastRun(), t);
    task.run(t + 898);
    EXPECT_EQ(task.lastRun(), t);
    // With 15 s ticks, 885 is still below the limit and 900 is the first tick at or above 899.
    task.run(t + 899);
    EXPECT_EQ(task.lastRun(), t + 899);
    // A reset moves the base without a run: 1500 is only 500 s after 1000, so the next call does
    // nothing.
    task.reset(t + 1000);
    task.run(t + 1500);
    EXPECT_EQ(task.lastRun(), t + 1000);
}

// The thread ticks every 15 s of its clock; with tasks at T, aggregation comes at the tick at
// T + 900 (not at T + 885) and again at T + 1800.
TEST(MaintenanceThreadTest, AggregatesOnTheTickAt900SecondsAndEvery900After)
{
    auto clock = std::make_shared<FakeOrvexClock>(100'000);
    const time_t start = clock->now();
    AggregationTask aggregation(start, nullptr);
    RecordingTask ticks;
    // The tasks are passed by address and declared first, so they outlive the thread.
    MaintenanceThread thread({&aggregation, &ticks}, clock);
    ASSERT_TRUE(thread.start());
    ASSERT_TRUE(clock->waitForWaiter());

    for (int tick = 1; tick <= 59; ++tick) ASSERT_TRUE(clock->tick(15s)) << "tick " << tick;
    EXPECT_EQ(ticks.times().back(), start + 885);
    EXPECT_EQ(aggregation.lastRun(), start) << "no aggregation before 900 s";

    ASSERT_TRUE(clock->tick(15s));
    EXPECT_EQ(aggregation.lastRun(), start + 900);

    // Tick 119 is at 1785 s, again 885 s after the last aggregation.
    for (int tick = 61; tick <= 119; ++tick) ASSERT_TRUE(clock->tick(15s));
    EXPECT_EQ(aggregation.lastRun(), start + 900);
    ASSERT_TRUE(clock->tick(15s));
    EXPECT_EQ(aggregation.lastRun(), start + 1800);

    // Stopping first makes the unlocked read of threadName below sound.
    EXPECT_TRUE(thread.stop());
    EXPECT_EQ(ticks.threadName, "OrvexMaint");
    const std::vector<time_t> times = ticks.times();
    ASSERT_EQ(times.size(), 120u);
    for (size_t i = 0; i < times.size(); ++i) EXPECT_EQ(times[i], start + 15 * static_cast<time_t>(i + 1));
}

TEST(MaintenanceThreadTest, StopWakesTheThreadWithoutWaitingOutTheTick)
{
    // A clock that never moves: only the stop signal can end the wait.
    auto clock = std::make_shared<FakeOrvexClock>();
    RecordingTask ticks;
    MaintenanceThread thread({&ticks}, clock);
    ASSERT_TRUE(thread.start());
    ASSERT_TRUE(clock->waitForWaiter());
    EXPECT_TRUE(thread.stop());
    EXPECT_FALSE(thread.running());
    EXPECT_TRUE(ticks.times().empty());
}

TEST(MaintenanceThreadTest, TheThreadCannotStopItself)
{
    auto clock = std::make_shared<FakeOrvexClock>();
    RecordingTask ticks;
    MaintenanceThread thread({&ticks}, clock);
    // -1 means the hook never ran, which a refused stop (0) must not be confused with.
    std::atomic<int> selfStop{-1};
    ticks.onRun = [&] { selfStop = thread.stop() ? 1 : 0; };
    ASSERT_TRUE(thread.start());
    ASSERT_TRUE(clock->waitForWaiter());
    ASSERT_TRUE(clock->tick(15s));
    EXPECT_EQ(selfStop.load(), 0);
    EXPECT_TRUE(thread.running());
    EXPECT_TRUE(thread.stop());
}

} // namespace
