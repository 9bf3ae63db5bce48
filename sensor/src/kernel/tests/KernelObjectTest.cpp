// The kernel object: one at a time, each from its own defaults, ended with its threads.

#include "sensor/src/kernel/Kernel.h"
#include "sensor/src/kernel/de_log2.h"
#include "sensor/src/kernel/ki_task.h"
#include "sensor/src/kernel/ki_taskwd.h"
#include "sensor/src/kernel/ki_timer.h"
#include "sensor/src/kernel/pe_fatal.h"
#include "sensor/src/kernel/pe_main.h"
#include "sensor/src/kernel/tests/KernelFixture.h"

namespace {

class KernelObjectTest : public KernelTest {};

// What one kernel was set to never reaches the next: there is no state outside the object.
TEST_F(KernelObjectTest, EachKernelStartsFromItsDefaults)
{
    kiSetServicePeriodMs(3);
    kiSetServiceThreads(0);
    kiTaskWdSetLogOnly(1);
    startLog();
    startPlatform(false);
    ASSERT_NE(deLog2FirstLog(), nullptr);
    endKernel();
    EXPECT_EQ(kiKernel(), nullptr);

    kernel_ = std::make_unique<Kernel>();
    EXPECT_EQ(kiGetServicePeriodMs(), 10);
    EXPECT_EQ(kiServiceThreadsOn(), 1);
    EXPECT_EQ(kiTaskWdLogOnly(), 0);
    EXPECT_EQ(deLog2FirstLog(), nullptr) << "no log registered before this kernel's logging starts";
    EXPECT_EQ(kiTaskIsStarted(), 0);
}

TEST_F(KernelObjectTest, ASecondKernelWhileOneRunsIsFatal)
{
    EXPECT_FATAL(Kernel second, "one kernel at a time");
    EXPECT_NE(kiKernel(), nullptr) << "the running kernel stays";
}

// Its end joins the tick, watchdog and task threads of the running platform.
TEST_F(KernelObjectTest, EndingAKernelEndsItsThreads)
{
    startLog();
    kiSetServicePeriodMs(2);
    startPlatform(true);
    peTaskCreate("Main Task", 32 * 1024, 10, 0, 1);
    peStart();
    const uint32_t before = kiTimerGetTicks();
    ASSERT_TRUE(waitUntil([before] { return kiTimerGetTicks() > before + 2; }));
    endKernel();
    EXPECT_EQ(kiKernel(), nullptr);
}

TEST_F(KernelObjectTest, AUseWithoutAKernelIsFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    endKernel();
    EXPECT_EXIT(kiGetServicePeriodMs(), ::testing::ExitedWithCode(3), "no kernel");
}

} // namespace
