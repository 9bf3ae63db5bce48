/*
 * Checks the task watchdog, mostly without real waiting: seconds() calls the handler a hundred
 * times for each second to be simulated. An entry's priority decides how it is treated, from
 * normal entries through slow ones with priority 0 to entries with -1 that are only reported. The
 * tests kick entries or leave them alone and then look at the fatal count and the flushed log. The
 * last test runs a real hanging task in a child process and checks its exit status and the files
 * it leaves.
 */
#include "sensor/src/kernel/de_log2.h"
#include "sensor/src/kernel/ki_task.h"
#include "sensor/src/kernel/ki_taskwd.h"
#include "sensor/src/kernel/pe_fatal.h"
#include "sensor/src/kernel/pe_main.h"
#include "sensor/src/kernel/pe_mem.h"
#include "sensor/src/kernel/pe_msg.h"
#include "sensor/src/kernel/tests/KernelFixture.h"

#include <thread>

namespace {

class WatchdogTest : public KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        startLog();
        kiTaskWdReset();
    }

    // The handler runs every 10 ms, so a hundred calls are one second.
    static void seconds(double s)
    {
        for (int i = 0; i < (int)(s * 100); i++)
            kiTaskWdHandler();
    }

    std::string logText()
    {
        // The log is written through a buffer, so it is flushed before the file is read.
        deLog2Flush(PE_COMP_ID_NONE);
        return readFile(dir_ + "/deLog0.txt");
    }
};

TEST_F(WatchdogTest, NormalEntryThatStopsKickingFiresAfterSevenSeconds)
{
    int i;
    intptr_t k;
    EXPECT_EQ(kiTaskWdRegister(&i, &k, "Main Task", 10), 7000);
    seconds(7.0);
    EXPECT_EQ(fatalCount(), 0);
    // The entry counts as late only once it has passed its 7 seconds by a full step, so the fatal
    // comes within the first of these two seconds, as the 8.0 in the log shows.
    EXPECT_FATAL(seconds(2.0), "TASK WATCHDOG");
    EXPECT_NE(logText().find("Task Watchdog detected deliquent task Main Task by 8.0 secs (pri=10)"), std::string::npos);
}

TEST_F(WatchdogTest, KickingKeepsTheEntryAlive)
{
    int i;
    intptr_t k;
    kiTaskWdRegister(&i, &k, "Main Task", 10);
    // Thirty seconds pass in all, far more than the limit, but no gap between kicks is longer than
    // one.
    for (int n = 0; n < 30; n++) {
        seconds(1.0);
        kiTaskWdKick(i, k);
    }
    EXPECT_EQ(fatalCount(), 0);
}

TEST_F(WatchdogTest, StalledProcessDoesNotFireUntilTheSlowEntryCatchesUp)
{
    int n, s;
    intptr_t nk, sk;
    kiTaskWdRegister(&n, &nk, "Main Task", 10);
    kiTaskWdRegister(&s, &sk, "PollCPU", 0);
    seconds(0.5);
    kiTaskWdKick(s, sk); // the slow entry is 0.5 s less late
    seconds(7.5);
    // By now 20 seconds have passed: Main Task is 20 seconds late and PollCPU 19.5, and neither
    // has shown that the process gets any time to run.
    seconds(12.0);
    EXPECT_EQ(fatalCount(), 0) << "both late alike: the whole process was stalled";
    // This kick shows that the process runs again. Main Task is still 20 seconds late and now
    // stands out, so it fires at the next look.
    kiTaskWdKick(s, sk);
    EXPECT_FATAL(seconds(1.5), "TASK WATCHDOG");
}

TEST_F(WatchdogTest, SlowEntryFiresOnlyAfterSixtySeconds)
{
    int s;
    intptr_t sk;
    kiTaskWdRegister(&s, &sk, "PollCPU", 0);
    seconds(60.0);
    EXPECT_EQ(fatalCount(), 0);
    EXPECT_FATAL(seconds(2.0), "TASK WATCHDOG");
}

TEST_F(WatchdogTest, ReportOnlyEntryIsLoggedButNeverFires)
{
    int r;
    intptr_t rk;
    kiTaskWdRegister(&r, &rk, "NSI_Tx0", -1);
    seconds(100.0);
    EXPECT_EQ(fatalCount(), 0);
    std::string log = logText();
    // The report repeats every 7 seconds while the entry stays silent: at 8.0, at 15.0 and so on.
    EXPECT_NE(log.find("deliquent task NSI_Tx0 by 8.0 secs (pri=-1)"), std::string::npos) << log;
    EXPECT_NE(log.find("deliquent task NSI_Tx0 by 15.0 secs (pri=-1)"), std::string::npos) << log;
}

TEST_F(WatchdogTest, KickWithAWrongKeyOrIndexIsFatal)
{
    int i;
    intptr_t k;
    kiTaskWdRegister(&i, &k, "Main Task", 10);
    EXPECT_FATAL(kiTaskWdKick(i, k + 1), "key == ((int)&(wdTaskMgt[index]))");
    // Index i + 1 lies inside the table but was not registered, while 30 lies beyond the table;
    // each has a check of its own.
    EXPECT_FATAL(kiTaskWdKick(i + 1, k), "index < (int) numWdTask");
    EXPECT_FATAL(kiTaskWdKick(30, k), "index < (30)");
}

TEST_F(WatchdogTest, LogOnlySwitchKeepsTheDaemonRunning)
{
    kiTaskWdSetLogOnly(1);
    int i;
    intptr_t k;
    kiTaskWdRegister(&i, &k, "Main Task", 10);
    seconds(10.0);
    EXPECT_EQ(fatalCount(), 0);
    EXPECT_NE(logText().find("TASK WATCHDOG (log only)"), std::string::npos);
}

// A real task that hangs ends the real process: exit status 3, the log names the watchdog.
alignas(8) uint8_t wdMsgArea[16 * 1024];

void hang(peComponentId_t, void*, peMsgHandle_t)
{
    std::this_thread::sleep_for(std::chrono::seconds(60));
}

const peComponentDef_t hangDef = {nullptr, hang, nullptr};

void runHangingTask()
{
    // Takes out the fixture's handler, which turns a fatal error into an exception, so that the
    // fatal really ends this process.
    peFatalSetHandler(nullptr);
    // With a handler call every millisecond, the 8 seconds of the watchdog pass in about 0.8 real
    // seconds.
    kiSetServicePeriodMs(1); // ten times faster than the daemon's tick
    peInit(8, 7, 13, 1, 0, 1, new uint8_t[1212616], 1212616, 100);
    peMemPoolCreate(PE_MEM_FIXED_BLOCK_ALLOC_TYPE, "Msgs", wdMsgArea, sizeof wdMsgArea, 5, 1, peMsgTotalSize(64));
    peTaskCreate("Hung Task", 0, 10, 1, 0);
    peComponentRegister(5, &hangDef, 1, 5, "HANG", nullptr);
    peComponentRegister(6, nullptr, PE_TASK_ID_NONE, 5, "SENDER", nullptr);
    peStart();
    void* d;
    peMsgSend(peMsgAlloc(0x10, 0, 6, &d), 5);
    std::this_thread::sleep_for(std::chrono::seconds(30));
    // Reached only if the watchdog stayed silent for 30 seconds. Status 1 differs from the
    // expected 3, and the handler's 60-second sleep is long enough to still be hanging.
    std::exit(1);
}

TEST_F(WatchdogTest, HungTaskEndsTheDaemon)
{
    // This style starts the test program afresh for the child instead of only forking, which
    // matters since the fixture may have threads running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(runHangingTask(), ::testing::ExitedWithCode(3), "abnormal fatal error program termination");
    // The child wrote these files into the directory that this process now reads.
    std::string log = readFile(dir_ + "/deLog0.txt");
    EXPECT_NE(log.find("FatalError:("), std::string::npos);
    EXPECT_NE(log.find("(TASK WATCHDOG)"), std::string::npos) << log;
    EXPECT_NE(log.find("Hung Task"), std::string::npos);
    EXPECT_TRUE(fileExists(dir_ + "/crashFile"));
}

} // namespace
