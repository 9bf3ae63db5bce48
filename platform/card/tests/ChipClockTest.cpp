// The real-time counter waits while the card holds it and never counts the time held.

#include "platform/card/ChipClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace platform;
using namespace std::chrono_literals;

namespace {

constexpr uint64_t kRate = 40'000'000;

// Returns once the steady clock has moved `span` past `from` (the machine may take longer).
void passAtLeast(std::chrono::steady_clock::time_point from, std::chrono::microseconds span) {
    while (std::chrono::steady_clock::now() - from < span)
        std::this_thread::yield();
}

TEST(ChipClockTest, AHeldCounterWaitsAndGoesOnFromWhereItStood) {
    ChipClock clock(false, kRate, 1000);
    clock.hold();
    const uint64_t at = clock.now();
    EXPECT_GE(at, 1000u);
    const auto held = std::chrono::steady_clock::now();
    passAtLeast(held, 3ms);
    clock.hold();  // holds nest: the inner release does not start it
    clock.release();
    EXPECT_EQ(clock.now(), at + 1);  // a tick a read, whatever the real time
    const auto beforeRelease = std::chrono::steady_clock::now();
    clock.release();
    const uint64_t after = clock.now();
    const auto afterRelease = std::chrono::steady_clock::now();
    // It goes on past the ticks read while held, counting only what passed around the release.
    EXPECT_GE(after, at + 2);
    const auto aroundNs = std::chrono::duration_cast<std::chrono::nanoseconds>(afterRelease - beforeRelease).count();
    EXPECT_LE(after - (at + 2), static_cast<uint64_t>(aroundNs) * kRate / 1'000'000'000u + 1);
    EXPECT_GE(clock.held(), 3ms - 1us);
    // The counter runs again, and the tick it stood at comes, in real time, at the release (a
    // waiter's deadline moves with the hold).
    passAtLeast(afterRelease, 1ms);
    EXPECT_GT(clock.now(), after);
    EXPECT_GE(clock.realTimeOf(at), held + 3ms - 1us);
}

TEST(ChipClockTest, ReadersOnOtherThreadsNeverSeeTheCounterGoBack) {
    ChipClock clock(false, kRate, 0);
    std::atomic<bool> stop = false, backwards = false;
    std::thread reader([&] {
        uint64_t last = 0;
        while (!stop) {
            const uint64_t t = clock.now();
            if (t < last)
                backwards = true;
            last = t;
        }
    });
    for (int i = 0; i < 2000; ++i) {
        const ChipClock::Hold hold(clock);
        passAtLeast(std::chrono::steady_clock::now(), 20us);
    }
    stop = true;
    reader.join();
    EXPECT_FALSE(backwards);
}

TEST(ChipClockTest, HoldingAVirtualClockChangesNothing) {
    ChipClock clock(true, kRate, 5);
    {
        const ChipClock::Hold hold(clock);
        clock.advance(10);
    }
    EXPECT_EQ(clock.now(), 15u);
    EXPECT_EQ(clock.held(), 0ns);
}

}  // namespace
