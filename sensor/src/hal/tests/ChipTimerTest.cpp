/*
 * Checks the chip timers, the extended clock and the engine lock on a card whose clock moves only
 * when a test advances it or reads a register. Timers are armed with hals0tmr_start, the clock is
 * advanced, and serviceInterrupt() lets the due ones call record, which appends their number to
 * fired. At 40 ticks per microsecond, the tick counts in the tests translate directly into times.
 * The lock tests use the same clock to make holds look long without waiting.
 */
#include "sensor/src/hal/hals0_tmr.h"

#include "ChipFixture.h"

namespace {

using namespace chipfixture;
using ChipTimerTest = ChipFixture;

TEST_F(ChipTimerTest, TimersDueTogetherFireInArmingOrder) {
    hals0tmr_t a{1, record, 0, 0}, b{2, record, 0, 0}, c{3, record, 0, 0}, d{4, record, 0, 0};
    // While reads cost no ticks, all four starts see the same time, so a, b and c get exactly the
    // same When.
    card->setVirtualTicksPerRead(0);  // arm all at the same instant
    hals0tmr_start(*hal, &a, 1000);
    hals0tmr_start(*hal, &b, 1000);
    hals0tmr_start(*hal, &d, 500);
    hals0tmr_start(*hal, &c, 1000);
    EXPECT_EQ(a.When, b.When);
    EXPECT_EQ(a.When, c.When);
    card->setVirtualTicksPerRead(1);
    card->advance(400);  // register reads cost a tick each, so stay clear of 500
    serviceInterrupt();
    EXPECT_TRUE(fired.empty());
    card->advance(700);
    serviceInterrupt();
    // The clock now stands past 1000, so one service fires both due times: d first at 500, then
    // the three at 1000 in the order they were started, although d was armed between b and c.
    EXPECT_EQ(fired, (std::vector<std::string>{"4", "1", "2", "3"}));
    EXPECT_EQ(a.State, hals0tmr_state_expired);
}

TEST_F(ChipTimerTest, TimerDueTooSoonIsPushedOut) {
    for (int32_t ticks : {3, 0, -5}) {
        fired.clear();
        hals0tmr_t t{7, record, 0, 0};
        card->setVirtualTicksPerRead(0);
        // Read while the clock stands still, so it equals the time hals0tmr_start works from and
        // the sums below can be exact.
        const uint64_t now = hals0tmr_Now(*hal);
        hals0tmr_start(*hal, &t, ticks);
        // Compare goes 10 us (400 ticks) ahead even though the timer is due sooner.
        EXPECT_EQ(card->read32(reg::kTimerCompare), static_cast<uint32_t>(now + 400)) << ticks;
        // Only a count below 1 moves the due time itself: 3 gives now + 3, while 0 and -5 give now
        // + 400. The compare value is now + 400 in all three cases.
        EXPECT_EQ(t.When, now + (ticks < 1 ? 400 : ticks)) << ticks;
        card->setVirtualTicksPerRead(1);
        card->advance(10);
        EXPECT_EQ(card->read32(reg::kIrqCause) & reg::kIfTimer, 0u) << ticks;
        // With the 10 ticks before, the clock is now at least 410 past the start and so beyond the
        // compare value.
        card->advance(400);
        serviceInterrupt();
        EXPECT_EQ(fired, std::vector<std::string>{"7"}) << ticks;
    }
}

TEST_F(ChipTimerTest, CancelCallsBackOnlyForArmedTimers) {
    hals0tmr_t t{5, record, 0, 0};
    // A timer that was never armed is left alone: no callback and no stop.
    hals0tmr_cancel(*hal, &t);
    EXPECT_TRUE(fired.empty());
    hals0tmr_start(*hal, &t, 4000);
    hals0tmr_cancel(*hal, &t);
    EXPECT_EQ(fired, std::vector<std::string>{"5c"});
    // Goes well past the 4000 ticks of the cancelled timer, to show that it does not fire a second
    // time.
    card->advance(10000);
    serviceInterrupt();
    EXPECT_EQ(fired.size(), 1u);
}

TEST_F(ChipTimerTest, ThirtyThirdTimerAndDoubleArmingStop) {
    std::vector<hals0tmr_t> timers(32, hals0tmr_t{0, record, 0, 0});
    for (int k = 0; k < 31; ++k)  // the housekeeping timer is the 32nd
        hals0tmr_start(*hal, &timers[k], 10000 + k);
    EXPECT_EQ(fatalOf([&] { hals0tmr_start(*hal, &timers[31], 10); }), "hal->nTimers < HALS_NTMR");
    // The stop is thrown out of hals0tmr_start while it holds the engine lock at level 1, so the
    // test has to give that level back. Otherwise the next start would nest at level 2, and the
    // unlock with 1 would itself stop.
    wrap_Unlock(*hal, 1);
    // The table is still full here, yet the text is about the state, so the state is checked ahead
    // of the free slot.
    EXPECT_EQ(fatalOf([&] { hals0tmr_start(*hal, &timers[0], 10); }), "tmr->State != hals0tmr_state_arm");
    wrap_Unlock(*hal, 1);
}

TEST_F(ChipTimerTest, LateCallbackIsLoggedOnce) {
    hals0tmr_t t{9, record, 0, 0};
    // Due after 100 ticks, or 2.5 us, but served only after 440,000 ticks: the callback still
    // runs, and its lateness is logged.
    hals0tmr_start(*hal, &t, 100);
    card->advance(40 * 11000);  // 11 ms
    serviceInterrupt();
    EXPECT_EQ(fired, std::vector<std::string>{"9"});
    EXPECT_EQ(count("Late("), 1);
}

TEST_F(ChipTimerTest, HousekeepingRearmsEverySecond) {
    int runs = 0;
    // The hook's lambda captures nothing, so it reaches the local count through this static
    // pointer. The hook is removed again before runs goes out of scope.
    static int* counter;
    counter = &runs;
    hal->tmr.housekeepingWork = [](halCtx_t&) { ++*counter; };
    for (int s = 0; s < 3; ++s) {
        // 40,000,000 ticks are one second, so each round makes the housekeeping timer due once.
        card->advance(40'000'000);
        serviceInterrupt();
    }
    hal->tmr.housekeepingWork = nullptr;
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(hal->wrap.trace[1], 0);
}

TEST_F(ChipTimerTest, ClockExtendsAcrossCounterWraps) {
    CardOptions o;
    // 0x1000 ticks short of the 32-bit wrap, so the advance of 0x2000 carries the counter over it
    // and the upper half goes from 1 to 2.
    o.startTicks = 0xFFFFF000u;
    start(o);
    const uint64_t before = hals0tmr_Now(*hal);
    EXPECT_EQ(before >> 32, 1u);
    card->advance(0x2000);
    const uint64_t after = hals0tmr_Now(*hal);
    EXPECT_EQ(after >> 32, 2u);
    EXPECT_GE(after - before, 0x2000u);
    // The slack of 0x100 covers the ticks that the register reads themselves cost.
    EXPECT_LT(after - before, 0x2100u);
    // The housekeeping timer keeps the extension right over many wraps.
    for (int k = 0; k < 300; ++k) {
        card->advance(40'000'000);
        serviceInterrupt();
    }
    // 300 s are 12,000,000,000 ticks, or 2.79 times 2^32, so two more wraps are expected and the
    // upper half ends at 4. A wrap takes about 107 s, so the timer, running every second, sees
    // each of them.
    EXPECT_EQ(hals0tmr_Now(*hal) >> 32, 2u + (300ull * 40'000'000) / 0x100000000ull);
    EXPECT_EQ(count("WrapError"), 0);
}

TEST_F(ChipTimerTest, Conversions) {
    EXPECT_EQ(hals0tmr_UsToTicks(*hal, 10), 400u);
    // 41 / 40 is 1.025 and gives 1; 60 / 40 is 1.5 and gives 2.
    EXPECT_EQ(hals0tmr_TicksToUs(*hal, 41), 1u);
    EXPECT_EQ(hals0tmr_TicksToUs(*hal, 60), 2u);  // rounds to nearest
    // Inputs above kMaxUs are held at that limit instead of overflowing.
    EXPECT_EQ(hals0tmr_UsToTicks(*hal, hal->halsext.kMaxUs + 100), hals0tmr_UsToTicks(*hal, hal->halsext.kMaxUs));
    // 4,000,000,000 ticks lie above the signed 32-bit maximum of 2,147,483,647, the range the
    // 64-bit pair is for.
    EXPECT_EQ(hals0tmr_UsToTicks64(*hal, 100'000'000), 4'000'000'000ull);
    EXPECT_EQ(hals0tmr_TicksToUs64(*hal, 4'000'000'000ull), 100'000'000u);
    hal->halsext.kMaxUs = 0;
    EXPECT_EQ(fatalOf([this] { hals0tmr_UsToTicks(*hal, 1); }), "halsext.kMaxUs != 0");
}

TEST_F(ChipTimerTest, BusyWaitSpinsOnTheCounter) {
    const uint32_t start = card->read32(reg::kClockCounter);
    // 7 us are 280 ticks. The test never advances the clock here; the reads of the counter move
    // it. The unsigned difference stays right across a wrap.
    hals0tmr_BusyWait(*hal, 7);
    EXPECT_GE(card->read32(reg::kClockCounter) - start, 280u);
}

TEST_F(ChipTimerTest, EngineLockNestsUpToSixteen) {
    int levels[MAXMUTEXLVL];
    for (int k = 0; k < MAXMUTEXLVL; ++k)
        levels[k] = wrap_Lock(*hal, "nest");
    EXPECT_EQ(levels[0], 1);
    EXPECT_EQ(levels[MAXMUTEXLVL - 1], 16);
    // Neither refused call changes the level: it is still 16 afterwards, so the loop below can
    // unwind with the saved values, innermost first.
    EXPECT_EQ(fatalOf([this] { wrap_Lock(*hal, "one too many"); }), "wrap_lock1_level < MAXMUTEXLVL");
    EXPECT_EQ(fatalOf([this] { wrap_Unlock(*hal, 3); }), "sr > 0 && wrap_lock1_level == sr");
    for (int k = MAXMUTEXLVL - 1; k >= 0; --k)
        wrap_Unlock(*hal, levels[k]);
    EXPECT_EQ(wrap_LockLevel(*hal), 0);
}

TEST_F(ChipTimerTest, LongHoldLogsAndPausesOnceAndOnlyAStallRestartsThePause) {
    int sr = wrap_Lock(*hal, "short");
    card->advance(40 * 6000);  // 6 ms: logged, not a pause
    wrap_Unlock(*hal, sr);
    EXPECT_EQ(count("short Held="), 1);
    EXPECT_EQ(count("Paused"), 0);
    EXPECT_EQ(hal->wrap.pauseCount.load(), 0);

    sr = wrap_Lock(*hal, "long");
    card->advance(40 * 300000);  // 300 ms
    // The hold is measured on the card's clock and judged at release, so the 300 ms cost no real
    // time.
    wrap_Unlock(*hal, sr);
    EXPECT_EQ(count("Paused"), 1);
    EXPECT_EQ(hal->wrap.pauseCount.load(), 10);
    // A short hold while counting down is no new stall: the pause runs out as it would.
    hal->wrap.pauseCount = 3;
    sr = wrap_Lock(*hal, "short");
    card->advance(40 * 6000);
    wrap_Unlock(*hal, sr);
    EXPECT_EQ(count("short Held="), 2);
    EXPECT_EQ(hal->wrap.pauseCount.load(), 3);
    sr = wrap_Lock(*hal, "long");
    card->advance(40 * 300000);
    wrap_Unlock(*hal, sr);
    EXPECT_EQ(count("Paused"), 1);  // only reset while counting
    EXPECT_EQ(hal->wrap.pauseCount.load(), 10);
}

TEST_F(ChipTimerTest, EngineLockExcludesOtherThreads) {
    int sr = wrap_Lock(*hal, "main");
    std::atomic<bool> got{false};
    std::thread other([&] {
        int s = wrap_Lock(*hal, "other");
        got = true;
        wrap_Unlock(*hal, s);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(got.load());
    // Must come before the join, since the other thread cannot finish until it gets the lock.
    wrap_Unlock(*hal, sr);
    other.join();
    EXPECT_TRUE(got.load());
    // Level 0 does not match 1, so an unlock without a lock stops.
    EXPECT_EQ(fatalOf([this] { wrap_Unlock(*hal, 1); }), "sr > 0 && wrap_lock1_level == sr");
}

}  // namespace
