#include "sensor/src/daemon/main.h"
#include "sensor/src/daemon/daemon_card.h"
#include "sensor/src/daemon/daemon_engine.h"
#include "sensor/src/dwell/dwell.h"
#include "sensor/src/hal/hal.h"
#include "sensor/src/kernel/de_log2.h"
#include "sensor/src/kernel/ki_task.h"
#include "sensor/src/kernel/tests/KernelFixture.h"
#include "sensor/src/nsi/nsi_utils.h"
#include "platform/card/SimulatedCard.h"
#include "platform/card/SimulatedZurnDevice.h"
#include "platform/crashdump/tests/CoreFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Parsed {
    int rc;
    mainSettings_t s;
    std::string out;
};

Parsed parse(std::vector<const char*> args)
{
    args.insert(args.begin(), "tarnwick2");
    std::vector<char*> argv;
    for (const char* a : args)
        argv.push_back(const_cast<char*>(a));
    Parsed p;
    char* buf = nullptr;
    size_t len = 0;
    FILE* out = open_memstream(&buf, &len);
    p.rc = mainParseOptions((int)argv.size(), argv.data(), &p.s, out);
    std::fclose(out);
    p.out.assign(buf, len);
    std::free(buf);
    return p;
}

TEST(MainOptionsTest, HelpAndBadArgumentsPrintTheUsageAndEnd)
{
    // Help ends with status 0; a command line the daemon does not take ends with a failure.
    struct {
        std::vector<const char*> args;
        std::string first;
        int rc;
    } cases[] = {{{"-h"}, "", 0},
                 {{"-l", "-x"}, "Invalid option -- '-x'\n", MAIN_EXIT_USAGE},
                 {{"-z"}, "Invalid option -- '-z'\n", MAIN_EXIT_USAGE},
                 {{"-lz"}, "Invalid option -- '-lz'\n", MAIN_EXIT_USAGE},
                 {{"-wx", "/tmp"}, "Invalid option -- '-wx'\n", MAIN_EXIT_USAGE},
                 {{"-"}, "Invalid option -- '-'\n", MAIN_EXIT_USAGE},
                 {{"/h"}, "Unrecognized command line argument -- '/h'\n", MAIN_EXIT_USAGE},
                 {{"-l", "stray"}, "Unrecognized command line argument -- 'stray'\n", MAIN_EXIT_USAGE},
                 {{"-l", "-w"}, "Option requires a value -- '-w'\n", MAIN_EXIT_USAGE},
                 {{"-e"}, "Option requires a value -- '-e'\n", MAIN_EXIT_USAGE}};
    for (auto& c : cases) {
        Parsed p = parse(c.args);
        EXPECT_EQ(p.rc, c.rc) << c.args.back();
        EXPECT_EQ(p.out, c.first + mainUsageText) << c.args.back();
    }
}

// Every option the usage text offers is one the parser takes (and only -h ends the program).
TEST(MainOptionsTest, UsageTextAndParserAgree)
{
    const std::string usage = mainUsageText;
    int offered = 0;
    for (size_t p = usage.find("\n\t-"); p != std::string::npos; p = usage.find("\n\t-", p + 1)) {
        const std::string opt = usage.substr(p + 2, 2);
        const bool takesValue = usage.compare(p + 4, 2, " <") == 0;
        std::vector<const char*> args = {opt.c_str()};
        if (takesValue)
            args.push_back("/tmp/x");
        Parsed parsed = parse(args);
        EXPECT_EQ(parsed.rc, opt == "-h" ? 0 : -1) << opt;
        EXPECT_EQ(parsed.out.find("Invalid option"), std::string::npos) << opt;
        ++offered;
    }
    EXPECT_EQ(offered, 9) << usage;
}

TEST(MainOptionsTest, OptionsFillTheSettings)
{
    Parsed none = parse({});
    EXPECT_EQ(none.rc, -1);
    EXPECT_EQ(none.s.authMode, 0);
    EXPECT_FALSE(none.s.eventSet);
    EXPECT_EQ(none.s.dumpDir, "");
    EXPECT_EQ(none.s.radioInit, 1);

    EXPECT_EQ(parse({"-r", "-a"}).s.authMode, 3);
    EXPECT_EQ(parse({"-a", "-r"}).s.authMode, 3);
    EXPECT_EQ(parse({"-r"}).s.authMode, 1);
    EXPECT_EQ(parse({"-d", "/var/dumps"}).s.dumpDir, "/var/dumps/");
    EXPECT_EQ(parse({"-d", "/var/dumps/"}).s.dumpDir, "/var/dumps/");
    EXPECT_EQ(parse({"-d"}).s.dumpDir, "");
    EXPECT_EQ(parse({"-c", "cfg"}).s.cfgDir, "cfg/");
    Parsed all = parse({"-l", "-t", "-o", "-w", "/tmp/w", "-e", "Tellum12"});
    EXPECT_EQ(all.rc, -1);
    EXPECT_EQ(all.s.loopbackOnly, 1);
    EXPECT_EQ(all.s.debugFlags, 3);
    EXPECT_EQ(all.s.consoleLog, 1);
    EXPECT_EQ(all.s.workDir, "/tmp/w");
    EXPECT_EQ(all.s.eventName, "Tellum12");

    struct {
        const char* opt;
        int test, radio, mon;
    } factory[] = {{"-L", 1, 1, 0}, {"-L0", 1, 0, 0}, {"-L2", 1, 0, 1}, {"-L7", 1, 1, 0}};
    for (auto& f : factory) {
        Parsed p = parse({f.opt});
        EXPECT_EQ(p.s.testMode, f.test) << f.opt;
        EXPECT_EQ(p.s.radioInit, f.radio) << f.opt;
        EXPECT_EQ(p.s.monDisabled, f.mon) << f.opt;
    }
}

// Logs and crash files go where the command line says or the daemon does not start.
TEST(MainOptionsTest, UnusableFoldersAreRefused)
{
    char tmpl[] = "/tmp/tarnwick_folders_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl, file = dir + "/plain";
    std::fclose(std::fopen(file.c_str(), "w"));
    struct {
        std::vector<const char*> args;
        bool ok;
        const char* says;
    } cases[] = {{{}, true, ""},
                 {{"-w", dir.c_str(), "-d", dir.c_str()}, true, ""},
                 {{"-w", "/nonexistent/kestrane"}, false, "log (-w) folder /nonexistent/kestrane cannot be used"},
                 {{"-w", file.c_str()}, false, "not a folder"},
                 {{"-w", "", "-d", ""}, true, ""},
                 {{"-d", "/nonexistent/kestrane"}, false, "dump (-d) folder /nonexistent/kestrane/ cannot be used"},
                 {{"-d", file.c_str()}, false, "dump (-d) folder"}};
    for (auto& c : cases) {
        Parsed p = parse(c.args);
        ASSERT_EQ(p.rc, -1);
        char* buf = nullptr;
        size_t len = 0;
        FILE* err = open_memstream(&buf, &len);
        EXPECT_EQ(mainCheckFolders(p.s, err), c.ok) << (c.args.empty() ? "" : c.args[1]);
        std::fclose(err);
        const std::string said(buf, len);
        std::free(buf);
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
    }
    if (geteuid() != 0) {
        // A folder the daemon may not write in (root writes anywhere).
        chmod(dir.c_str(), 0500);
        Parsed p = parse({"-d", dir.c_str()});
        EXPECT_FALSE(mainCheckFolders(p.s, stderr));
        chmod(dir.c_str(), 0700);
    }
    std::remove(file.c_str());
    rmdir(dir.c_str());
}

TEST(MainOptionsTest, ProcessIsBoundToOneProcessor)
{
    struct {
        uint64_t allowed, bound;
    } cases[] = {{0xF, 0x8}, {0x1, 0x1}, {0x4, 0x4}, {0xFFFFFFFFull, 1ull << 30}, {0x3ull << 31, 1ull << 32}};
    for (auto& c : cases)
        EXPECT_EQ(mainPickAffinity(c.allowed), c.bound) << std::hex << c.allowed;
}

TEST(MainOptionsTest, HostDescriptionIsBounded)
{
    std::string d = mainBuildHostDescription();
    EXPECT_LE(d.size(), 1023u);
    EXPECT_NE(d.find(" cpu"), std::string::npos) << d;
    EXPECT_NE(d.find(" MB RAM\n"), std::string::npos) << d;
}

class CpuLoadTest : public KernelTest {};

TEST_F(CpuLoadTest, WindowOfTwoMinutes)
{
    startLog();
    mainCpuLoad_t load;
    // Two busy processors: 1003 tenths of a percent of one.
    auto total = [](uint64_t ms) { return ms * 1003 * 10; };
    mainCpuLoadSample(&load, 0, 1000, total(0));
    mainCpuLoadSample(&load, 0, 1050, total(50));
    mainCpuLoadSample(&load, 0, 60000, total(59000));
    EXPECT_EQ(load.cpuPercent, 0);
    mainCpuLoadSample(&load, 1, 61000, total(60000));
    EXPECT_EQ(load.cpuPercent, 100) << "a forced sample publishes at once";
    mainCpuLoadSample(&load, 0, 121000, total(120000));
    deLog2Flush(PE_COMP_ID_NONE);
    std::string log = readFile(dir_ + "/deLog0.txt");
    EXPECT_NE(log.find("SYS.Debug CPU Avg=100.3; Peek=100.3; Mem=0;"), std::string::npos) << log;
    size_t lines = 0;
    for (size_t p = 0; (p = log.find("CPU Avg=", p)) != std::string::npos; p++)
        lines++;
    EXPECT_EQ(lines, 1u) << "only the two-minute window is logged";
}

TEST_F(CpuLoadTest, TimeStampIsEmptyBeforeTheYear2000Only)
{
    std::string s = mainTimeStamp();
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(s[0], ' ');
    EXPECT_EQ(s.back(), ')');
}

// The chip's clock at each interrupt and two bytes of every dwell's statistics are stirred into
// the random pool.
TEST(MainCardTest, InterruptsAndStatisticsFeedTheRandomPool)
{
    tarnwickDaemon_t d;
    daemonCardInstall(&d);
    const halsStEnv_t& st = d.stack->dwell().st.env;
    ASSERT_NE(st.randomAdd, nullptr);
    ASSERT_NE(d.stack->hal().If.blocks.randomAdd, nullptr);
    // A stir after output starts a new block of the pool.
    uint8_t out[4];
    nsi_RandBytes(out, sizeof out);
    uint32_t blocks = nsi_RandCounter();
    const uint8_t seed[2] = {0x12, 0x34};
    st.randomAdd(seed, 2);
    EXPECT_EQ(nsi_RandCounter(), blocks + 1);
    nsi_RandBytes(out, sizeof out);
    blocks = nsi_RandCounter();
    d.stack->hal().If.blocks.randomAdd(0xBEEF);
    EXPECT_EQ(nsi_RandCounter(), blocks + 1);
}

// The record makes the layers under the engine, the plug-ins and the engine as the daemon does,
// on a card and the kernel, and ends them in the reverse order: the engine ends under the engine
// lock while the chip layer and its card still exist, and the next record starts from nothing.
class MainRecordTest : public KernelTest {};

TEST_F(MainRecordTest, TheRecordEndsItsPartsInTheReverseOrder)
{
    startLog();
    struct CardGuard {
        ~CardGuard() { platform::SimulatedZurnDevice::setProcessCard(nullptr); }
    } cardGuard;
    platform::CardOptions o;
    o.virtualClock = true;
    platform::SimulatedZurnDevice::setProcessCard(std::make_shared<platform::SimulatedCard>(o));
    for (int round = 0; round < 2; round++) {
        {
            tarnwickDaemon_t d;
            daemonCardInstall(&d);
            halCtx_t& hal = d.stack->hal();
            ASSERT_EQ(zurnOpen(hal), 1);
            hal.regs = zurnRegs(hal);
            hal.halsext = {0, 4, 160, 0x7FFFFFFF / 160, 0x7FFFFFFF / 4};  // the chip clock: 40 ticks a microsecond
            daemonEngineInstall(&d);
            ASSERT_NE(d.engine, nullptr);
            EXPECT_EQ(&d.stack->engine(), d.engine);
            EXPECT_EQ(d.engine->If.hal, &d.stack->hal());
            EXPECT_NE(d.classifiers, nullptr);
            EXPECT_NE(d.pulseDetector, nullptr);
            EXPECT_NE(d.pvStreams, nullptr);
        }
    }
}

// Below the lowest address the kernel maps for a process.
constexpr uintptr_t kBadAddress = 0x4D20;

__attribute__((noinline)) void faultHere()
{
    *reinterpret_cast<volatile uint64_t*>(kBadAddress) = 1;
}

__attribute__((noinline)) void failCheck()
{
    PE_ASSERT(kBadAddress == 0);
}

// Each call keeps a page of its own live, so the recursion cannot become a loop.
__attribute__((noinline)) uint64_t overflowHere(uint64_t depth)
{
    if (depth == UINT64_MAX)
        return 0;
    volatile uint8_t page[4096];
    page[depth % sizeof page] = (uint8_t)depth;
    return overflowHere(depth + 1) + page[(depth * 7) % sizeof page];
}

// A daemon thread runs out of stack: its fault is taken on the thread's signal stack.
void overflowAThreadsStack()
{
    kiTaskCreateThread("Overflow", [](void*) { overflowHere(0); }, nullptr, 0, 0, 10, nullptr);
}

// Starts the daemon in this (child) process and, once it runs, ends it the way `end` does.
[[noreturn]] void runUntil(const std::string& dir, std::function<void()> end)
{
    std::thread([end = std::move(end)] {
        // The program makes its kernel after this thread starts.
        waitUntil([] { return kiKernel() && kiTaskIsStarted() != 0; }, std::chrono::seconds(20));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        end();
    }).detach();
    // The NSI server takes a port the system picks, so runs side by side never collide.
    std::string folder = dir + "/";
    nsiConfig_t c;
    nsi_ConfigDefaults(&c);
    c.port = 0;
    if (!nsi_WriteConfig(folder, &c))
        std::exit(2);
    const char* argv[] = {"tarnwick2", "-l", "-w", dir.c_str(), "-d", folder.c_str(), "-c", folder.c_str(), nullptr};
    std::exit(mainRun(8, const_cast<char**>(argv)) + 100);
}

// A fault and a failed check alike end with status 3, the crash file and a core of the process
// beside it: every thread's registers, the failing one first with its signal and its stack.
struct FatalCase {
    const char* name;
    void (*end)();
    int signal;
    const char* function;  // where the failing thread's stack shows it failed
    bool atBadAddress;     // the fault's address is kBadAddress
};

class FatalDumpTest : public KernelTest, public ::testing::WithParamInterface<FatalCase> {};

TEST_P(FatalDumpTest, WritesACoreOfTheProcessBesideTheCrashFile)
{
#if !defined(__x86_64__) && !defined(__aarch64__)
    GTEST_SKIP() << "registers are dumped on x86-64 and AArch64 only";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const FatalCase& c = GetParam();
    // The program makes its own kernel: the test's ends first, in the child.
    EXPECT_EXIT((endKernel(), runUntil(dir_, c.end)), ::testing::ExitedWithCode(3),
                "abnormal fatal error program termination");
    EXPECT_TRUE(fileExists(dir_ + "/crashFile"));
    // The watchdog's entries in the logs carry their classes: the NSI reader and the card's
    // interrupt thread are watched as tasks of their priorities, the NSI writers only reported.
    std::string logs;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
        if (entry.is_regular_file() && entry.path().extension() != ".dmp") {
            std::ifstream in(entry.path());
            logs.append(std::istreambuf_iterator<char>(in), {});
        }
    }
    for (const auto& [task, cls] : {std::pair{"NSI_Rx", "12"}, {"NSI_Tx0", "-1"}, {"NSI_Tx8", "-1"}, {"SMC L0", "16"}}) {
        const std::size_t at = logs.find(std::string("WdTask ") + task + " last=");
        ASSERT_NE(at, std::string::npos) << task;
        EXPECT_NE(logs.substr(at, logs.find('\n', at) - at).find(std::string(" pri=") + cls + " "), std::string::npos)
            << logs.substr(at, 120);
    }
    const coredump::Core core = coredump::ReadCore(dir_ + "/tarnwick2.dmp");
    ASSERT_EQ(core.bytes.compare(0, SELFMAG, ELFMAG), 0) << "no core";
    EXPECT_EQ(core.header.e_type, ET_CORE);
    const auto threads = core.All<elf_prstatus>(NT_PRSTATUS);
    ASSERT_GT(threads.size(), 5u) << "the daemon's tasks and servers are stopped and dumped too";
    EXPECT_EQ(threads[0].pr_cursig, c.signal);
    for (size_t t = 1; t < threads.size(); ++t) {
        EXPECT_EQ(threads[t].pr_cursig, 0);
        EXPECT_TRUE(core.Memory(coredump::RegistersOf(threads[t]).sp, 64)) << "thread " << threads[t].pr_pid;
    }
    const auto info = core.Note<siginfo_t>(NT_SIGINFO);
    if (c.signal == SIGSEGV) {
        ASSERT_TRUE(info);
        if (c.atBadAddress) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(info->si_addr), kBadAddress);
        }
    } else {
        EXPECT_FALSE(info) << "a failed check has no signal's details";
    }
    // The failing thread's registers are where it failed: in this program, its stack in the dump.
    const coredump::Registers regs = coredump::RegistersOf(threads[0]);
    const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    bool inProgram = false;
    for (const auto& [path, range] : coredump::FilesOf(core.Raw(NT_FILE)))
        inProgram = inProgram || (path == program && regs.pc >= range.first && regs.pc < range.second);
    EXPECT_TRUE(inProgram) << std::hex << regs.pc;
    // An overflow faults in the guard page below the stack (its pointer there, or further down when
    // optimised code moved it by a whole frame at once): the stack starts at the page above the fault.
    const uint64_t overflowFault = info ? reinterpret_cast<uintptr_t>(info->si_addr) : regs.sp;
    const uint64_t stackFrom = c.atBadAddress || c.signal != SIGSEGV ? regs.sp : (overflowFault | 4095) + 1;
    EXPECT_TRUE(core.Memory(stackFrom, 512)) << std::hex << regs.sp;

    // A debugger given the program walks the failing thread's stack to where it failed.
    if (std::system("command -v gdb >/dev/null 2>&1") != 0)
        return;
    std::string out;
    const std::string command = "gdb -batch -nx -iex 'set debuginfod enabled off' '" + program + "' '" + dir_ +
                                "/tarnwick2.dmp' -ex 'bt 40' 2>&1";
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
            out.append(buffer, n);
        ::pclose(p);
    }
    // gcc's line tables name the frame "faultHere ()", clang's "(anonymous namespace)::faultHere() ()"
    // (with the parameter types: "overflowHere(unsigned long) ()").
    const bool named = out.find(std::string(" in ") + c.function + " (") != std::string::npos ||
                       out.find(std::string("::") + c.function + "(") != std::string::npos;
    EXPECT_TRUE(named) << out;
}

INSTANTIATE_TEST_SUITE_P(Ends, FatalDumpTest,
                         ::testing::Values(FatalCase{"FaultSignal", faultHere, SIGSEGV, "faultHere", true},
                                           FatalCase{"FailedCheck", failCheck, SIGABRT, "failCheck", false},
                                           FatalCase{"StackOverflow", overflowAThreadsStack, SIGSEGV,
                                                     "overflowHere", false}),
                         [](const ::testing::TestParamInfo<FatalCase>& i) { return std::string(i.param.name); });

// SIGTERM and SIGINT end the daemon cleanly: the program returns 0 (runUntil adds 100) once its
// parts and its kernel have ended, with no crash file and no crash count.
class StopSignalTest : public KernelTest, public ::testing::WithParamInterface<int> {};

void runUntilSignal(const std::string& dir, int sig)
{
    runUntil(dir, [sig] { std::raise(sig); });
}

TEST_P(StopSignalTest, EndsCleanly)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT((endKernel(), runUntilSignal(dir_, GetParam())), ::testing::ExitedWithCode(100), "");
    EXPECT_FALSE(fileExists(dir_ + "/crashFile"));
    EXPECT_FALSE(fileExists(dir_ + "/crashVer"));
    std::string log = readFile(dir_ + "/deLog0.txt");
    EXPECT_NE(log.find("System initialization complete;"), std::string::npos) << log;
    EXPECT_NE(log.find("Exiting - signal " + std::to_string(GetParam())), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignalTest, ::testing::Values(SIGTERM, SIGINT));

} // namespace
