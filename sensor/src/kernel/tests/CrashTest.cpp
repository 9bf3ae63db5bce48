/*
 * Drives the crash dump and checks the bytes it leaves. Some tests call the dump functions in
 * their own process; failures that end the process run in a death-test child, and the parent then
 * reads the files from the same folder. The dump is a run of records, each a big-endian type and
 * length followed by a body: variables are type 1, thread stacks type 2, and the log tail, type 3,
 * comes last.
 */
#include "sensor/src/kernel/de_cmd.h"
#include "sensor/src/kernel/de_crash.h"
#include "sensor/src/kernel/de_log2.h"
#include "sensor/src/kernel/ki_task.h"
#include "sensor/src/kernel/pe_fatal.h"
#include "sensor/src/kernel/pe_main.h"
#include "sensor/src/kernel/pe_mem.h"
#include "sensor/src/kernel/pe_msg.h"
#include "sensor/src/kernel/penetLinux.h"
#include "sensor/src/kernel/tests/KernelFixture.h"

#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

uint32_t be32(const std::string& s, size_t at)
{
    // The cast to uint8_t keeps a byte of 0x80 or above from sign-extending over the higher bytes.
    auto b = [&](size_t i) { return (uint32_t)(uint8_t)s[at + i]; };
    return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

// Gives the eight bytes expected in crashVer, version and then count, high byte first: a count of
// 25 ends in 00 00 00 19.
std::string verBytes(uint32_t version, uint32_t count)
{
    std::string s(8, '\0');
    for (int i = 0; i < 4; i++) {
        s[i] = (char)(version >> (24 - 8 * i));
        s[4 + i] = (char)(count >> (24 - 8 * i));
    }
    return s;
}

struct CrashRecord {
    uint32_t type;
    std::string body;
};

// A record's length leaves out its eight header bytes. A last record cut off by the end of the
// file comes back with a short body, since substr stops there.
std::vector<CrashRecord> parse(const std::string& f)
{
    std::vector<CrashRecord> out;
    size_t at = 0;
    while (at + 8 <= f.size()) {
        uint32_t type = be32(f, at), len = be32(f, at + 4);
        out.push_back({type, f.substr(at + 8, len)});
        at += 8 + len;
    }
    return out;
}

class CrashTest : public KernelTest {
protected:
    std::string ver() { return dir_ + "/crashVer"; }
    std::string crash() { return dir_ + "/crashFile"; }
};

// A dump is written while the running version's count is below 25. Another version in the file
// starts the count again at 1, and a file that is too short blocks the dump and keeps its bytes.
TEST_F(CrashTest, CounterDecidesWhetherACrashFileIsWritten)
{
    struct {
        const char* name;
        bool present;
        std::string before;
        bool written;
        std::string after;
    } cases[] = {
        {"first crash", false, "", true, verBytes(MAIN_SW_VERSION, 1)},
        {"24th", true, verBytes(MAIN_SW_VERSION, 24), true, verBytes(MAIN_SW_VERSION, 25)},
        {"cap reached", true, verBytes(MAIN_SW_VERSION, 25), false, verBytes(MAIN_SW_VERSION, 25)},
        {"older version", true, verBytes(0x010C0001, 25), true, verBytes(MAIN_SW_VERSION, 1)},
        {"5 bytes", true, verBytes(MAIN_SW_VERSION, 7).substr(0, 5), false, verBytes(MAIN_SW_VERSION, 7).substr(0, 5)},
        {"empty", true, "", false, ""},
    };
    startLog();
    for (auto& c : cases) {
        crashReset();
        std::remove(crash().c_str());
        std::remove(ver().c_str());
        // Missing and empty files share an empty before text but differ in outcome: the first
        // counts as no crash yet, the second stops the dump.
        if (c.present)
            writeFile(ver(), c.before);
        crashWriteLog();
        EXPECT_EQ(fileExists(crash()), c.written) << c.name;
        EXPECT_EQ(readFile(ver()), c.after) << c.name;
    }
}

// The dump's steps each get their own record, run last added first, once however often they were
// added; a removed step no longer runs.
TEST_F(CrashTest, DumpStepsRunWithTheirRecordsUntilRemoved)
{
    std::vector<std::string> ran;
    struct Step {
        std::vector<std::string>* ran;
        const char* name;
    } first{&ran, "first"}, second{&ran, "second"}, gone{&ran, "gone"};
    const auto note = [](void* self) {
        const auto* s = static_cast<Step*>(self);
        s->ran->push_back(s->name);
    };
    crashHookRegister({note, &first});
    crashHookRegister({note, &gone});
    crashHookRegister({note, &second});
    // Adding first again neither doubles it nor moves it; had it moved to the end, it would run
    // ahead of second.
    crashHookRegister({note, &first});
    crashHookRemove({note, &gone});
    startLog();
    crashRunHooks();
    EXPECT_EQ(ran, (std::vector<std::string>{"second", "first"}));
}

TEST_F(CrashTest, VariablesAreRecordedWithTheirValues)
{
    static uint16_t small = 0x1234;
    static char big[6] = "abcde";
    EXPECT_EQ(crashVarRegister(&small, 3, "bad"), -1);
    EXPECT_EQ(crashVarRegister(&small, 0, "bad"), -1);
    EXPECT_EQ(crashVarRegister(&small, 2, "small"), 0);
    EXPECT_EQ(crashVarRegister(big, 6, "big"), 0);
    // Starting at 2 also shows that the two refused calls above took no slot.
    for (int i = 2; i < CRASH_MAX_VARS; i++)
        EXPECT_EQ(crashVarRegister(&small, 2, "x"), 0);
    EXPECT_EQ(crashVarRegister(&small, 2, "full"), -2);
    startLog();
    crashWriteLog();
    auto recs = parse(readFile(crash()));
    ASSERT_GE(recs.size(), 3u);
    EXPECT_EQ(recs[0].type, 1u);
    // In a variable's body the size is at 4, a value word at 8 and the rest from 12; two bytes fit
    // the word, so only the name follows.
    EXPECT_EQ(be32(recs[0].body, 4), 2u);
    EXPECT_EQ(be32(recs[0].body, 8), 0x1234u);
    EXPECT_EQ(recs[0].body.substr(12), "small");
    EXPECT_EQ(be32(recs[1].body, 4), 6u);
    EXPECT_EQ(be32(recs[1].body, 8), 0u);
    // Six bytes do not go into the value word but stand before the name. The explicit length 9
    // keeps the zero byte from ending the expected string early.
    EXPECT_EQ(recs[1].body.substr(12), std::string("abcde\0big", 9));
    EXPECT_EQ(recs.back().type, 3u);
}

TEST_F(CrashTest, LogPartTakesTheLastThirtyTwoKilobytes)
{
    startLog();
    deLog2SetMaxSize(PE_COMP_ID_NONE, "100K");
    std::string pad(90, 'p');
    // About 100 KB into the first file, then 10 KB into the second.
    int i = 0;
    while (deLog2FileCounter() < 2) {
        deLog2Printf(peSysLog(), 1, "%06d %s", i++, pad.c_str());
        // 100 lines are about 12 KB, so flushing this often keeps the 64 KB ring from filling and
        // dropping entries.
        if (i % 100 == 0)
            deLog2Flush(1);
    }
    for (int k = 0; k < 100; k++)
        deLog2Printf(peSysLog(), 1, "%06d %s", i++, pad.c_str());
    crashWriteLog();
    std::string prev = readFile(dir_ + "/deLog0.txt"), cur = readFile(dir_ + "/deLog1.txt");
    // With a longer current file the dump would take nothing from the previous one, and the
    // subtraction below would wrap.
    ASSERT_LT(cur.size(), 32768u);
    auto recs = parse(readFile(crash()));
    ASSERT_FALSE(recs.empty());
    const CrashRecord& log = recs.back();
    EXPECT_EQ(log.type, 3u);
    ASSERT_EQ(log.body.size(), 5u + 32768u);
    // The previous file supplies what the current one lacks: with 12000 bytes in cur, the last
    // 20768 of prev come first. The five marker bytes are not counted in the 32768.
    std::string expect = "\n@@@\n" + prev.substr(prev.size() - (32768 - cur.size())) + cur;
    EXPECT_TRUE(log.body == expect);
}

TEST_F(CrashTest, BigCurrentFileAloneFillsTheLogPart)
{
    startLog();
    std::string pad(200, 'q');
    for (int i = 0; i < 300; i++) {
        deLog2Printf(peSysLog(), 1, "%06d %s", i, pad.c_str());
        if (i % 100 == 0)
            deLog2Flush(1);
    }
    crashWriteLog();
    std::string cur = readFile(dir_ + "/deLog0.txt");
    ASSERT_GT(cur.size(), 40000u);
    const CrashRecord log = parse(readFile(crash())).back();
    ASSERT_EQ(log.body.size(), 5u + 32768u);
    EXPECT_TRUE(log.body.substr(5) == cur.substr(cur.size() - 32768));
}

// The kernel of the system build stops on the "fatal" command: log, crash files, status 3.
alignas(8) uint8_t logPoolArea[24448];
deCmdContext_t cmdContext = {2, 2048, 10};
penetConfig_t cmdNet;
const peComponentDef_t cmdProcDef = {deCmdInit, deCmdMsgRcv, deCmdTimeout};
const peComponentDef_t penetDef = {penetInit, penetMsgRcv, nullptr};
const peComponentDef_t log2Def = {deLog2Init, deLog2MsgRcv, nullptr};

TEST_F(CrashTest, FatalCommandWritesCrashFilesAndExitsWithThree)
{
    // The threadsafe style runs the binary again for the child, which repeats SetUp and startLog
    // in the same folder. It exits before TearDown, so its files remain for the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    startLog();
    auto fatalCommand = [this] {
        // Puts back the handler that ends the process; the fixture's throws, which gives no exit
        // status.
        peFatalSetHandler(nullptr);
        startPlatform(true);
        createNetworkPools();
        peTaskCreate("Main Task", 32 * 1024, 10, 0, 0);
        cmdNet = penetCmdNet();
        peComponentRegister(1, &cmdProcDef, 0, 3, "CMD_PROC", &cmdContext);
        peComponentRegister(2, &penetDef, PE_TASK_ID_NONE, 3, "CMD_NET", &cmdNet);
        peMemPoolCreate(PE_MEM_FIXED_BLOCK_ALLOC_TYPE, "Log Buffer Pool", logPoolArea, sizeof logPoolArea, 7, 1,
                        peMsgTotalSize(1460));
        peComponentRegister(3, &log2Def, 0, 7, "LOG2", nullptr);
        peStart();
        void* d;
        const char line[] = "fatal\n";
        peMsgHandle_t h = peMsgAlloc(PENET_MSG_DATA, sizeof line - 1, 2, &d);
        std::memcpy(d, line, sizeof line - 1);
        peMsgSend(h, 1);
        // The command is handled on another thread, so this one waits; if no exit comes in 30
        // seconds, status 1 fails the test.
        std::this_thread::sleep_for(std::chrono::seconds(30));
        std::exit(1);
    };
    EXPECT_EXIT(fatalCommand(), ::testing::ExitedWithCode(3), "abnormal fatal error program termination");
    EXPECT_EQ(readFile(ver()), verBytes(MAIN_SW_VERSION, 1));
    auto recs = parse(readFile(crash()));
    ASSERT_GE(recs.size(), 2u);
    std::vector<std::string> threads;
    for (auto& r : recs)
        if (r.type == 2) {
            EXPECT_EQ(be32(r.body, 4), CRASH_STACK_AREA);
            // The word at 20 counts the stack bytes that end the body, and the name lies between
            // 24 and them: a 1033-byte body with 1000 used leaves 9, the length of Main Task.
            uint32_t used = be32(r.body, 20);
            EXPECT_EQ(used % 4, 0u);
            threads.push_back(r.body.substr(24, r.body.size() - 24 - used));
        }
    EXPECT_NE(std::find(threads.begin(), threads.end(), "Main Task"), threads.end());
    EXPECT_NE(std::find(threads.begin(), threads.end(), "KI_TMR"), threads.end());
    const CrashRecord& log = recs.back();
    EXPECT_EQ(log.type, 3u);
    EXPECT_EQ(log.body.substr(0, 5), "\n@@@\n");
    EXPECT_NE(log.body.find("FatalError:("), std::string::npos);
    EXPECT_NE(log.body.find("(DE UI fatal command)"), std::string::npos);
    EXPECT_NE(log.body.find("Pool0 SYSHEAP used:"), std::string::npos);
    EXPECT_NE(log.body.find("TaskId(0)thread(0x0)actComp(1)"), std::string::npos);
    std::string logFile = readFile(dir_ + "/deLog0.txt");
    EXPECT_NE(logFile.find("CurrThread:threadId(0x0)pid("), std::string::npos);
    // The thread named is the one that failed: the command ran on the Main Task.
    EXPECT_NE(logFile.find(")(Main Task) "), std::string::npos) << logFile;
}

// A second thread fails while the fatal path runs this hook (given two seconds to get through).
void failOnASecondThread()
{
    // This call is not expected to return. A packaged_task's future does not block when destroyed,
    // and the thread is detached, so the hook goes on after two seconds at the latest.
    std::packaged_task<void()> fail([] { peFatalError("second.c", 2, 0, "second failure"); });
    std::future<void> done = fail.get_future();
    std::thread(std::move(fail)).detach();
    done.wait_for(std::chrono::seconds(2));
}

void failInAHook() { peFatalError("hook.c", 3, 0, "failure in a hook"); }

[[noreturn]] void failWithHook(void (*routine)())
{
    peFatalSetHandler(nullptr);
    // A hook takes a void pointer but the routine takes nothing, so the routine's address travels
    // as that pointer and the lambda casts it back.
    crashHookRegister({[](void* r) { reinterpret_cast<void (*)()>(r)(); }, reinterpret_cast<void*>(routine)});
    peFatalError("first.c", 1, 0, "first failure");
}

// A failure on a second thread while the fatal path runs only waits for that path to end the
// process; a failure on the fatal path itself ends it at once (no second dump, no recursion).
TEST_F(CrashTest, OnlyTheFirstFailureTakesTheFatalPath)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    startLog();
    EXPECT_EXIT(failWithHook(failOnASecondThread), ::testing::ExitedWithCode(3),
                "abnormal fatal error program termination");
    // Read before the next child starts, since its SetUp empties this folder.
    std::string log = readFile(dir_ + "/deLog0.txt");
    EXPECT_NE(log.find("(first failure)"), std::string::npos) << log;
    EXPECT_EQ(log.find("(second failure)"), std::string::npos) << log;

    EXPECT_EXIT(failWithHook(failInAHook), ::testing::ExitedWithCode(3), "fatal error on the fatal path");
}

TEST_F(CrashTest, CardGoneExitsWithZeroAndNoCrashFile)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    startLog();
    // A callback answering -2 turns the fatal error into a plain exit: status 0 and a log line,
    // with no dump and no counter file.
    EXPECT_EXIT(
        {
            peFatalSetHandler(nullptr);
            peFatalSetEnv({nullptr, [](void*) { return -2; }, nullptr, nullptr});
            peFatalError("x.c", 1, 0, "card gone");
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_FALSE(fileExists(crash()));
    EXPECT_FALSE(fileExists(ver()));
    std::string log = readFile(dir_ + "/deLog0.txt");
    EXPECT_NE(log.find("\nExiting - zurn card removed"), std::string::npos) << log;
    EXPECT_NE(log.find("Stats: ver=010d002b/"), std::string::npos);
}

} // namespace
