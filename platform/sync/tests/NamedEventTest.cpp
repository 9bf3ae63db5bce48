/*
 * Exercises named events through several handles and across a fork. Names include the process id,
 * so test programs running at the same time do not meet on one event. The cases that create an
 * event successfully unlink its name before they end.
 */
#include "platform/sync/NamedEvent.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;
using platform::NamedEvent;

namespace {
std::string uniqueName(const char* tag) {
    return std::string("KestraneTest") + tag + std::to_string(getpid());
}
} // namespace

TEST(NamedEvent, SystemNameAddsOneLeadingSlash) {
    EXPECT_EQ(NamedEvent::systemName("Tellum12"), "/Tellum12");
    EXPECT_EQ(NamedEvent::systemName("/Tellum12"), "/Tellum12");
}

TEST(NamedEvent, PostFromAnotherProcessWakesWaiter) {
    const std::string name = uniqueName("Cross");
    auto ev = NamedEvent::create(name);
    ASSERT_TRUE(ev);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The leading slash is deliberate: both spellings lead to the same system name, so the
        // child reaches the parent's event.
        auto other = NamedEvent::open("/" + name);
        // _exit skips the exit handlers and test teardown inherited from the parent; the exit
        // status carries the child's result back.
        _exit(other && other->post() ? 0 : 1);
    }
    EXPECT_TRUE(ev->wait(10s));
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(NamedEvent::unlink(name));
}

TEST(NamedEvent, WaitTimesOutAndOpenOfMissingFails) {
    const std::string name = uniqueName("Quiet");
    auto ev = NamedEvent::create(name);
    ASSERT_TRUE(ev);
    EXPECT_FALSE(ev->wait(30ms));
    // The creator's handle is still open here, so the failed open below shows that unlinking alone
    // removes the name.
    NamedEvent::unlink(name);
    EXPECT_FALSE(NamedEvent::open(name));
}

TEST(NamedEvent, CreateReplacesStaleSemaphore) {
    const std::string name = uniqueName("Stale");
    {
        auto old = NamedEvent::create(name);
        ASSERT_TRUE(old);
        // This post is left unconsumed: if create reused the old event, the zero wait below would
        // succeed.
        old->post();
    }
    auto fresh = NamedEvent::create(name);
    ASSERT_TRUE(fresh);
    EXPECT_FALSE(fresh->wait(0ms));
    NamedEvent::unlink(name);
}

TEST(NamedEvent, CreateNewLeavesAnExistingEventToItsCreator) {
    const std::string name = uniqueName("Held");
    auto first = NamedEvent::createNew(name);
    ASSERT_TRUE(first);
    EXPECT_FALSE(NamedEvent::createNew(name)) << "a second start picking the same name must take another";
    auto poster = NamedEvent::open(name);
    ASSERT_TRUE(poster);
    ASSERT_TRUE(poster->post());
    EXPECT_TRUE(first->wait(1s)) << "the first creator's event is still the named one";
    NamedEvent::unlink(name);
    EXPECT_FALSE(NamedEvent::createNew("a/b"));
}

TEST(NamedEvent, RejectsNamesWithInnerSlash) {
    EXPECT_FALSE(NamedEvent::create("a/b"));
    EXPECT_FALSE(NamedEvent::create(""));
}
