/*
 * Checks the in-process locks, thread naming and the named counting semaphore through effects a
 * caller can observe. Contention comes from a second thread, and its result is read only after the
 * join, so plain locals can carry it back. Each semaphore case uses its own name, because handles
 * opened on one name share one count.
 */
#include "platform/sync/CriticalSection.h"
#include "platform/sync/ProcessSemaphore.h"
#include "platform/sync/ThreadName.h"
#include "platform/sync/TimedMutex.h"

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;

TEST(Locks, CriticalSectionIsRecursiveAndExcludesOthers) {
    platform::CriticalSection cs;
    std::lock_guard outer(cs);
    {
        std::lock_guard inner(cs);
    }
    bool otherGot = true;
    // The attempt has to come from another thread: the lock is recursive, so this thread would
    // simply be granted it again.
    std::thread t([&] { otherGot = cs.try_lock(); });
    t.join();
    EXPECT_FALSE(otherGot);
}

TEST(Locks, TimedMutexTimesOutWhileHeldElsewhere) {
    platform::TimedMutex m;
    ASSERT_TRUE(m.lockFor(0ms));
    bool got = true;
    std::thread t([&] { got = m.lockFor(30ms); });
    t.join();
    EXPECT_FALSE(got);
    m.unlock();
    std::thread t2([&] {
        got = m.lockFor(30ms);
        if (got) m.unlock();
    });
    t2.join();
    EXPECT_TRUE(got);
}

TEST(Locks, ThreadNameIsTruncatedToSystemLimit) {
    std::string seen;
    std::thread t([&] {
        // The name has 22 characters and Linux keeps 15 plus the terminator, which cuts it after
        // "Maintenanc".
        platform::setCurrentThreadName("OrvexMaintenanceThread");
        seen = platform::currentThreadName();
    });
    t.join();
    EXPECT_EQ(seen, "OrvexMaintenanc");
}

TEST(ProcessSemaphore, CountsAndMaximum) {
    auto sem = platform::ProcessSemaphore::create("test-sem", 1000, 2000);
    ASSERT_TRUE(sem);
    EXPECT_FALSE(platform::ProcessSemaphore::create("test-sem", 1, 1));
    EXPECT_TRUE(sem->tryWait());
    long previous = 0;
    auto other = platform::ProcessSemaphore::open("test-sem");
    ASSERT_TRUE(other);
    // The count went from 1000 to 999 through the first handle, so the second handle reports 999
    // as previous and brings it back to 1000.
    EXPECT_TRUE(other->release(1, &previous));
    EXPECT_EQ(previous, 999);
    // 1000 + 1001 would pass the maximum of 2000; the release is refused as a whole and the count
    // stays at 1000.
    EXPECT_FALSE(sem->release(1001));
    EXPECT_EQ(sem->count(), 1000);
}

TEST(ProcessSemaphore, NameVanishesWithLastHandle) {
    {
        auto sem = platform::ProcessSemaphore::create("test-gone", 1, 1);
        ASSERT_TRUE(platform::ProcessSemaphore::open("test-gone"));
    }
    EXPECT_FALSE(platform::ProcessSemaphore::open("test-gone"));
    EXPECT_TRUE(platform::ProcessSemaphore::create("test-gone", 1, 1));
}

TEST(ProcessSemaphore, WaitTimesOutAtZero) {
    auto sem = platform::ProcessSemaphore::create("test-zero", 0, 1);
    EXPECT_FALSE(sem->wait(20ms));
    std::thread t([&] {
        std::this_thread::sleep_for(10ms);
        sem->release();
    });
    EXPECT_TRUE(sem->wait(5s));
    t.join();
}

TEST(ProcessSemaphore, OnlyASleepingWaiterCountsAsWaiting) {
    auto sem = platform::ProcessSemaphore::create("test-waiting", 0, 1);
    // A failed try does not sleep, so it must leave the waiting count at 0.
    EXPECT_FALSE(sem->tryWait());
    EXPECT_EQ(sem->waiting(), 0);
    bool got = false;
    std::thread t([&] { got = sem->wait(10s); });
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (sem->waiting() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(sem->waiting(), 1);
    // Released once it sleeps: the waiter takes the count, not the next caller.
    EXPECT_TRUE(sem->release());
    t.join();
    EXPECT_TRUE(got);
    EXPECT_EQ(sem->waiting(), 0);
    EXPECT_EQ(sem->count(), 0);
}
