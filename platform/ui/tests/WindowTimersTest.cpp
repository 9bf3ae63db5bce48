/*
 * Checks window timers mostly on a hand-moved clock, where tick times are exact and nothing
 * sleeps. Advancing the clock runs the due ticks synchronously, so results can be read as soon as
 * the call returns. The last test uses the real Qt event loop and therefore checks only a minimum
 * number of ticks.
 */
#include "platform/ui/ManualTimerScheduler.h"
#include "platform/ui/WindowTimers.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <vector>

namespace platform {
namespace {

// Declared before the timers in each test that uses it, so that it is destroyed after them: their
// destructor still calls the clock to stop what runs.
struct Ticks {
    ManualTimerScheduler clock;
    std::vector<std::pair<std::int64_t, std::uint32_t>> seen; // (time, id)
};

TEST(WindowTimers, TicksEveryPeriodUntilKilled) {
    Ticks t;
    WindowTimers timers([&](std::uint32_t id) { t.seen.emplace_back(t.clock.Now(), id); }, &t.clock);
    timers.Set(1000, 200);
    EXPECT_TRUE(timers.IsSet(1000));
    t.clock.Advance(199);
    EXPECT_TRUE(t.seen.empty());
    t.clock.Advance(1);
    // The clock goes from 200 to 650, which covers the ticks at 400 and 600; the next would be at
    // 800.
    t.clock.Advance(450);
    ASSERT_EQ(t.seen.size(), 3u);
    EXPECT_EQ(t.seen[0].first, 200);
    EXPECT_EQ(t.seen[1].first, 400);
    EXPECT_EQ(t.seen[2].first, 600);
    EXPECT_TRUE(timers.Kill(1000));
    EXPECT_FALSE(timers.Kill(1000));
    t.clock.Advance(1000);
    EXPECT_EQ(t.seen.size(), 3u);
    EXPECT_EQ(t.clock.Running(), 0u);
}

TEST(WindowTimers, SettingARunningIdRestartsItWithTheNewPeriod) {
    Ticks t;
    WindowTimers timers([&](std::uint32_t id) { t.seen.emplace_back(t.clock.Now(), id); }, &t.clock);
    timers.Set(7, 100);
    t.clock.Advance(150);
    // The restart at 150 drops the tick due at 200 and counts the new period from now: 150 + 300 =
    // 450. The following one, at 750, lies beyond the end at 550.
    timers.Set(7, 300);
    t.clock.Advance(400);
    ASSERT_EQ(t.seen.size(), 2u);
    EXPECT_EQ(t.seen[1].first, 450);
    EXPECT_EQ(t.clock.Running(), 1u);
}

TEST(WindowTimers, TimersInterleaveByTimeAndATickMayKillTimers) {
    Ticks t;
    // The handler is built before the timers it has to kill, so it reaches them through this
    // pointer, which must be set before the clock first moves.
    WindowTimers* self = nullptr;
    WindowTimers timers(
        [&](std::uint32_t id) {
            t.seen.emplace_back(t.clock.Now(), id);
            if (id == 2) self->Kill(1); // a one-shot pattern: stop at the first tick
            if (id == 2) self->Kill(2);
        },
        &t.clock);
    self = &timers;
    timers.Set(1, 30);
    timers.Set(2, 70);
    // Timer 1 ticks at 30 and 60. Timer 2 ticks at 70 and kills both, so the tick due at 90 never
    // comes.
    t.clock.Advance(200);
    ASSERT_EQ(t.seen.size(), 3u);
    EXPECT_EQ(t.seen[0], (std::pair<std::int64_t, std::uint32_t>{30, 1}));
    EXPECT_EQ(t.seen[1], (std::pair<std::int64_t, std::uint32_t>{60, 1}));
    EXPECT_EQ(t.seen[2], (std::pair<std::int64_t, std::uint32_t>{70, 2}));
    EXPECT_FALSE(timers.IsSet(1));
}

TEST(WindowTimers, DestroyedTimersStopTheirTicks) {
    ManualTimerScheduler clock;
    int ticks = 0;
    {
        WindowTimers timers([&](std::uint32_t) { ++ticks; }, &clock);
        timers.Set(1, 10);
        timers.Set(2, 10);
    }
    clock.Advance(100);
    EXPECT_EQ(ticks, 0);
    EXPECT_EQ(clock.Running(), 0u);
}

TEST(WindowTimers, RunOnTheEventLoopWithoutAScheduler) {
    // The program's application object (WindowMessageTest.cpp sets it up) runs the loop.
    ASSERT_NE(QCoreApplication::instance(), nullptr);
    int ticks = 0;
    WindowTimers timers([&](std::uint32_t id) {
        EXPECT_EQ(id, 5u);
        ++ticks;
    });
    timers.Set(5, 5);
    QDeadlineTimer deadline(10000);
    while (ticks < 3 && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_GE(ticks, 3);
    timers.Kill(5);
    // Taken after the kill, so any later tick would show as a difference.
    const int seen = ticks;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 30);
    EXPECT_EQ(ticks, seen);
}

} // namespace
} // namespace platform
