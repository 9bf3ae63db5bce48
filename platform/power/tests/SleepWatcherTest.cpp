/*
 * Runs a watcher against a private message bus and against an address where no bus listens.
 * Signals are both sent and delivered by the Qt event loop, so the test has to pump that loop
 * before it can see a callback.
 */
#include "platform/power/SleepWatcher.h"
#include "platform/power/tests/PrivateBus.h"
#include "platform/ui/testing/QtTestApplication.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>

namespace {

using platform::power::SleepWatcher;

// Runs the event loop until pred holds; false once the limit has passed. pred is tested before the
// clock, so a condition that already holds succeeds even with a zero limit.
template <typename Pred> bool ProcessUntil(Pred pred, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

TEST(SleepWatcher, OnlyTheAnnouncementOfSleepIsPassedOn) {
    // Declared before the watcher and so destroyed after it: the watcher closes its connection
    // while the daemon still runs.
    PrivateBus bus;
    if (bus.Address().isEmpty()) GTEST_SKIP() << "dbus-daemon is not installed or did not start (scripts/setup installs it)";
    int sleeps = 0;
    SleepWatcher watcher([&] { ++sleeps; });
    ASSERT_TRUE(watcher.StartOnBus(bus.Address())) << watcher.Error().toStdString();
    // Waking up first: nothing. Each end of the bus keeps its order, so once the second signal is
    // in, the first one was seen.
    ASSERT_TRUE(bus.AnnounceSleep(false));
    ASSERT_TRUE(bus.AnnounceSleep(true));
    EXPECT_TRUE(ProcessUntil([&] { return sleeps > 0; }, std::chrono::seconds(10)));
    EXPECT_EQ(sleeps, 1);
}

TEST(SleepWatcher, WithoutABusTheStartFailsWithAReason) {
    SleepWatcher watcher([] {});
    EXPECT_FALSE(watcher.StartOnBus(QStringLiteral("unix:path=/nonexistent/kestrane-test-bus")));
    EXPECT_FALSE(watcher.Error().isEmpty());
}

} // namespace
