// The bound on the daemon's orderly end: an end that does not finish in time ends the process
// with status 0 and one line of why; an end that finishes leaves nothing behind.

#include "sensor/src/daemon/StopFallback.h"

#include "sensor/src/kernel/de_log2.h"
#include "sensor/src/kernel/tests/KernelFixture.h"

#include <chrono>
#include <future>
#include <string>

namespace {

using namespace std::chrono_literals;

class StopFallbackTest : public KernelTest {};

// An end that never finishes: the child process waits for good after arming the bound.
[[noreturn]] void stuckEnd(bool logsEnded)
{
    StopFallback fallback;
    fallback.arm(100ms);
    if (logsEnded)
        fallback.logsEnding();
    std::promise<void>().get_future().wait();
    std::abort();
}

TEST_F(StopFallbackTest, AStuckEndWritesOneLineAndExitsZero)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    startLog();
    // While the kernel's logs are up the line goes to the SYS log, after them to stderr.
    EXPECT_EXIT(stuckEnd(false), ::testing::ExitedWithCode(0), "");
    EXPECT_NE(readFile(dir_ + "/deLog0.txt").find("SYS.True Stop: the parts did not end within 0.1 s"),
              std::string::npos)
        << readFile(dir_ + "/deLog0.txt");
    EXPECT_EXIT(stuckEnd(true), ::testing::ExitedWithCode(0), "the kernel did not end within 0.1 s");
}

TEST_F(StopFallbackTest, AnEndThatFinishesDisarmsIt)
{
    startLog();
    {
        StopFallback fallback;
        fallback.arm(1h);  // the destructor ends the watch at once, not after the limit
        fallback.logsEnding();
    }
    deLog2Flush(PE_COMP_ID_NONE);
    EXPECT_EQ(readFile(dir_ + "/deLog0.txt").find("did not end"), std::string::npos);
}

} // namespace
