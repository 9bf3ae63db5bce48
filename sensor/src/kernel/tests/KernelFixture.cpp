/*
 * Gives each test its own kernel, its own folder for log and crash files, and a fatal handler that
 * records the text and throws, so that a test can provoke a fatal error and go on. SetUp prepares
 * these, the test then starts the log and platform as it needs, and TearDown ends the kernel
 * before deleting the folder. The heap, ring and pool areas are static and reused from test to
 * test, which relies on one kernel at a time.
 */
#include "sensor/src/kernel/tests/KernelFixture.h"

#include "sensor/src/kernel/de_crash.h"
#include "sensor/src/kernel/de_log2.h"
#include "sensor/src/kernel/ki_task.h"
#include "sensor/src/kernel/ki_taskwd.h"
#include "sensor/src/kernel/pe_fatal.h"
#include "sensor/src/kernel/pe_main.h"
#include "sensor/src/kernel/pe_mem.h"
#include "sensor/src/kernel/pe_msg.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace {

std::mutex fatalLock;
std::string fatalText;
std::atomic<int> fatals{0};

alignas(8) uint8_t testHeap[1212616];
alignas(8) uint8_t testRing[DE_LOG2_RING_SIZE];

void throwingFatal(const char* file, int line, int code, const char* text)
{
    {
        std::lock_guard<std::mutex> g(fatalLock);
        fatalText = text;
    }
    fatals++;
    // Throwing means the failed call never resumes, just as when the process ends, yet the test
    // can catch it.
    throw peFatalStop{text};
}

} // namespace

std::string lastFatalText()
{
    std::lock_guard<std::mutex> g(fatalLock);
    return fatalText;
}

void clearFatalText()
{
    std::lock_guard<std::mutex> g(fatalLock);
    fatalText.clear();
}

int fatalCount() { return fatals; }

bool waitUntil(const std::function<bool()>& cond, std::chrono::milliseconds limit)
{
    auto end = std::chrono::steady_clock::now() + limit;
    while (!cond()) {
        // The condition is tested before the clock, so it is tried at least once even with a zero
        // limit, and once more after the last sleep.
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::string readFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    // A file that cannot be opened yields an empty string, just like an empty file; fileExists
    // tells them apart.
    ss << f.rdbuf();
    return ss.str();
}

void writeFile(const std::string& path, const std::string& data)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << data;
}

bool fileExists(const std::string& path) { return std::filesystem::exists(path); }

void KernelTest::SetUp()
{
    kernel_ = std::make_unique<Kernel>();
    peFatalSetHandler(throwingFatal);
    fatals = 0;
    clearFatalText();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    // Parameterized tests have slashes in their names, which would otherwise make nested folders:
    // Rings/LogHeaderBacklogTest becomes Rings_LogHeaderBacklogTest.
    for (char& c : name)
        if (c == '/')
            c = '_';
    // One folder per test run, so that two builds testing on one machine never share log files.
    // Death-test children re-run the test from the start and inherit the tag through the environment.
    if (!std::getenv("TARNWICK_TEST_RUN"))
        setenv("TARNWICK_TEST_RUN", std::to_string(getpid()).c_str(), 1);
    dir_ = (std::filesystem::temp_directory_path() / ("tarnwick_tests_" + std::to_string(getuid())) /
            (name + "_" + std::getenv("TARNWICK_TEST_RUN")))
               .string();
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    deLog2SetFolder(dir_.c_str());
    crashSetFolder((dir_ + "/").c_str());
}

void KernelTest::TearDown()
{
    // Comes first so that no kernel thread still writes into the folder; harmless if the test has
    // already ended its kernel.
    endKernel();
    std::filesystem::remove_all(dir_);
}

void KernelTest::endKernel() { kernel_.reset(); }

void KernelTest::startLog(uint32_t ringSize)
{
    // A request above the size of testRing is cut to it, so the log stays inside the array.
    deLog2Start(testRing, ringSize < sizeof testRing ? ringSize : (uint32_t)sizeof testRing);
}

void KernelTest::startPlatform(bool serviceThreads)
{
    kiSetServiceThreads(serviceThreads ? 1 : 0);
    peInit(8, 7, 13, 1, 0, 1, testHeap, sizeof testHeap, 100);
}

namespace {
alignas(8) uint8_t tinyArea[86016];
alignas(8) uint8_t regArea[1083392];
alignas(8) uint8_t bigArea[131376];
} // namespace

void KernelTest::createNetworkPools()
{
    peMemPoolCreate(PE_MEM_FIXED_BLOCK_ALLOC_TYPE, "Network RegBuf Pool", regArea, sizeof regArea, 5, 1,
                    peMsgTotalSize(2048));
    peMemPoolCreate(PE_MEM_VAR_SIZE_ALLOC_TYPE, "Network BigBuf Pool", bigArea, sizeof bigArea, 6, 1, 0);
    peMemPoolCreate(PE_MEM_FIXED_BLOCK_ALLOC_TYPE, "Network TinyBuf Pool", tinyArea, sizeof tinyArea, 4, 1,
                    peMsgTotalSize(16));
    // Made last because it groups pools 4, 5 and 6 from above.
    peMemLogicalPoolCreate("Network Buffer Pool", 1, 3, 3, 4, 5, 6);
}
