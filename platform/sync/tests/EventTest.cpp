/*
 * Tests both reset modes of Event, alone and through waitForAny, with signals given before the
 * wait and from another thread during it. Zero time-outs poll the state without sleeping.
 */
#include "platform/sync/Event.h"

#include <gtest/gtest.h>

#include <array>
#include <thread>

using namespace std::chrono_literals;
using platform::Event;

TEST(Event, ManualResetStaysSetUntilReset) {
    Event e(true, false);
    EXPECT_FALSE(e.wait(0ms));
    e.set();
    EXPECT_TRUE(e.wait(0ms));
    EXPECT_TRUE(e.wait(0ms));
    e.reset();
    EXPECT_FALSE(e.wait(10ms));
}

TEST(Event, AutoResetReleasesOneWaitAndClears) {
    Event e(false, true);
    EXPECT_TRUE(e.wait(0ms));
    EXPECT_FALSE(e.isSet());
    EXPECT_FALSE(e.wait(10ms));
}

TEST(Event, SetFromAnotherThreadWakesWaiter) {
    Event e(false, false);
    std::thread t([&] {
        std::this_thread::sleep_for(20ms);
        e.set();
    });
    // The long limit is a bound for slow machines; the wait ends as soon as the event is set.
    EXPECT_TRUE(e.wait(5s));
    t.join();
}

TEST(Event, WaitForAnyReturnsFirstSignalledAndConsumesOnlyIt) {
    Event a(false, false), b(false, true), c(false, true);
    std::array<Event*, 3> all{&a, &b, &c};
    // Both b and c are set; b comes first in the list, so its index 1 is returned and c keeps its
    // signal for the next call.
    EXPECT_EQ(Event::waitForAny(all, 0ms), 1);
    EXPECT_FALSE(b.isSet());
    EXPECT_TRUE(c.isSet());
    EXPECT_EQ(Event::waitForAny(all, 0ms), 2);
    // Both signals are used up by now, so this runs into the time-out.
    EXPECT_EQ(Event::waitForAny(all, 20ms), -1);
}

TEST(Event, WaitForAnyLeavesManualResetEventSet) {
    Event a(true, true);
    std::array<Event*, 1> all{&a};
    EXPECT_EQ(Event::waitForAny(all, 0ms), 0);
    EXPECT_TRUE(a.isSet());
}

TEST(Event, WaitForAnyWakesOnLaterSet) {
    Event a(false, false), b(false, false);
    std::array<Event*, 2> all{&a, &b};
    std::thread t([&] {
        std::this_thread::sleep_for(20ms);
        b.set();
    });
    EXPECT_EQ(Event::waitForAny(all, 5s), 1);
    t.join();
    EXPECT_FALSE(b.isSet());
}

TEST(Event, AutoResetWakesExactlyOneOfManyWaiters) {
    Event e(false, false);
    std::atomic<int> woken{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            if (e.wait(300ms)) {
                ++woken;
            }
        });
    }
    // Gives the threads time to fall asleep. One that starts late may still take the signal, as it
    // stays set until consumed, so the count is one either way.
    std::this_thread::sleep_for(30ms);
    e.set();
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(woken.load(), 1);
}
