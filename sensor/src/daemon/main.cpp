#include "sensor/src/daemon/main.h"

#include "sensor/src/daemon/daemon_capture.h"
#include "sensor/src/daemon/daemon_card.h"
#include "sensor/src/daemon/daemon_engine.h"
#include "sensor/src/daemon/daemon_nsi.h"
#include "sensor/src/daemon/StopFallback.h"
#include "sensor/src/hal/wrap.h"
#include "sensor/src/kernel/Kernel.h"
#include "sensor/src/kernel/de_crash.h"
#include "sensor/src/kernel/de_log2.h"
#include "sensor/src/kernel/ki_mem.h"
#include "sensor/src/kernel/ki_task.h"
#include "sensor/src/kernel/ki_taskwd.h"
#include "sensor/src/kernel/pe_handle.h"
#include "sensor/src/kernel/pe_main.h"
#include "sensor/src/kernel/pe_mem.h"
#include "sensor/src/kernel/pe_msg.h"
#include "sensor/src/kernel/SignalStack.h"
#include "sensor/src/nsi/nsi_api.h"
#include "sensor/src/prt/prt.h"
#include "sensor/src/pv/pelmo2.h"
#include "sensor/src/smc/smc2_demux.h"
#include "sensor/pid/src/pd_engine.h"
#include "sensor/pwa/class/src/class2.h"
#include "platform/crashdump/CoreDumpWriter.h"

#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <sys/file.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <thread>

namespace {

// Memory areas of the pools and the log ring.
alignas(8) uint8_t sysHeapArea[MAIN_SYSHEAP_SIZE];
alignas(8) uint8_t regBufArea[1083392];
alignas(8) uint8_t bigBufArea[131376];
alignas(8) uint8_t tinyBufArea[86016];
alignas(8) uint8_t logBufArea[24448];
alignas(8) uint8_t logRing[DE_LOG2_RING_SIZE];
alignas(8) uint8_t smcPoolArea[MAIN_SMC_POOL_SIZE];

const peComponentDef_t cmdProcDef = {deCmdInit, deCmdMsgRcv, deCmdTimeout};
const peComponentDef_t penetDef = {penetInit, penetMsgRcv, nullptr};
const peComponentDef_t log2Def = {deLog2Init, deLog2MsgRcv, nullptr};

// The stop signals reach the run loop through this.
struct StopRequest {
    sem_t wake;                          // posted by the handler
    volatile sig_atomic_t signal = 0;    // the signal that asked, 0 before one did
};
StopRequest stopRequest;

void fatalSignal(int sig)
{
    char text[32];
    std::snprintf(text, sizeof text, "Signal[%d]", sig);
    peFatalError(__FILE__, __LINE__, 0, text);
}

// A fault: its registers go into the dump the fatal path writes.
void faultSignal(int sig, siginfo_t* info, void* context)
{
    peFatalSetSignal(sig, info, context);
    fatalSignal(sig);
}

// SIGTERM and SIGINT are the way the sensor link and an operator stop the daemon: a clean end.
void stopHandler(int sig)
{
    stopRequest.signal = sig;
    sem_post(&stopRequest.wake);
}

void appendCut(std::string& s, const std::string& piece)
{
    if (s.size() < 1023)
        s += piece.substr(0, 1023 - s.size());
}

std::string skipBlanks(const std::string& s)
{
    size_t i = s.find_first_not_of(" \t");
    return i == std::string::npos ? std::string() : s.substr(i);
}

std::string readKeyValue(const char* path, const char* key, char sep)
{
    std::ifstream f(path);
    std::string line;
    size_t klen = std::strlen(key);
    while (std::getline(f, line)) {
        if (line.compare(0, klen, key) != 0)
            continue;
        size_t p = line.find(sep, klen);
        if (p == std::string::npos)
            continue;
        std::string v = skipBlanks(line.substr(p + 1));
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
            v = v.substr(1, v.size() - 2);
        return v;
    }
    return {};
}

bool processCpu100ns(uint64_t* total)
{
    rusage ru{};
    if (getrusage(RUSAGE_SELF, &ru) != 0)
        return false;
    uint64_t us = (uint64_t)ru.ru_utime.tv_sec * 1000000 + ru.ru_utime.tv_usec + (uint64_t)ru.ru_stime.tv_sec * 1000000 +
                  ru.ru_stime.tv_usec;
    *total = us * 10;
    return true;
}

uint64_t tickMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// One daemon writes the logs of a folder: a second one started on it (two starts at the same
// moment) would roll the first one's live files over. The lock lasts as long as the process.
bool lockLogFolder()
{
    const int fd = ::open("deLog.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    if (fd < 0)
        return true;  // a folder we cannot write to: the log files will say so
    if (flock(fd, LOCK_EX | LOCK_NB) == 0)
        return true;
    ::close(fd);
    return false;
}

// A failed bind of the NSI sockets means another program holds the port: this daemon cannot
// serve, which is not a fault of its own.
const char* cannotServe(void*, int code, const char* text)
{
    if (code == 1005 && text && (std::strcmp(text, "NSI_TCPBIND") == 0 || std::strcmp(text, "NSI_UDPBIND") == 0))
        return "the NSI port is in use by another program";
    return nullptr;
}

// A daemon started by a sensor link (-e) belongs to that program: once the program is gone
// (its parent changed), nobody will stop it and it would hold the port for the next start.
bool launcherGone(const tarnwickDaemon_t* d) { return d->launcher > 0 && getppid() != d->launcher; }

// The once-a-second loop, until a stop signal or the launcher's end; logs which of them ended it.
void runUntilStop(tarnwickDaemon_t* d)
{
    for (unsigned tick = 1;; ++tick) {
        if (stopRequest.signal) {
            deLog2Printf(peSysLog(), 0, "Exiting - signal %d%s", (int)stopRequest.signal, mainTimeStamp());
            return;
        }
        if (launcherGone(d)) {
            deLog2Printf(peSysLog(), 0, "Exiting - the program that started the daemon has ended%s",
                         mainTimeStamp());
            return;
        }
        mainCpuLoad(d, 0);
        // The threads' heaps keep the pages of what they freed between the blocks still in use,
        // and the dwells' changing buffer sizes leave more such holes every minute: handed back
        // once a minute, the resident size stays where the live heap is.
        if (tick % MAIN_HEAP_TRIM_SECONDS == 0)
            malloc_trim(0);
        // The simulated card's memory likewise keeps every page a dwell's block ever lay on (a
        // backlog spreads them); given back often, it stays near what the dwells use.
        if (tick % MAIN_CHIP_RELEASE_SECONDS == 0 && d->cardFlag && d->stack)
            wrap_ReleaseFreeChipMemory(d->stack->hal());
        timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        ts.tv_sec += 1;
        while (sem_timedwait(&stopRequest.wake, &ts) != 0 && errno == EINTR && !stopRequest.signal) {
        }
        if (!stopRequest.signal)
            kiTaskWdKick(d->pollCpuIndex, d->pollCpuKey);
    }
}

void mainBanner()
{
    deLog2Printf(peSysLog(), 0, "tarnwick2 sensor daemon %d.%d.%d", (int)(MAIN_SW_VERSION >> 24),
                 (int)((MAIN_SW_VERSION >> 16) & 0xFF), (int)(MAIN_SW_VERSION & 0xFFFF));
    deLog2Puts(peSysLog(), 0, "Part of the Kestrane spectrum analysis suite");
}

// The header lines of each later log file.
void mainLogHeader(void* self, int fatalMode)
{
    auto* d = static_cast<tarnwickDaemon_t*>(self);
    deLog2Module_t* sys = peSysLog();
    if (!fatalMode) {
        uint8_t saved = sys->enables[0];
        sys->enables[0] &= (uint8_t)~DE_LOG_CON;
        mainBanner();
        deLog2Printf(sys, 0, "SW Ver=%08X", MAIN_SW_VERSION);
        sys->enables[0] = saved;
    }
    if (d->cardFlag) {
        daemonCardLogHeader(d);
        if (d->engine)
            smc2demux_Show(*d->engine);
    }
    if (!fatalMode && d->nsi)
        nsi_DumpConnections(*d->nsi);
    if (const char* t = penetText())
        deLog2Printf(sys, 0, "PENET %s", t);
    penetDump(&d->cmdNet);
    penetDump(&d->logNet);
    penetDump(&d->javaNet);
}

void mainSysInit(tarnwickDaemon_t* d)
{
    peInit(8, 7, 13, 1, 0, 1, sysHeapArea, sizeof sysHeapArea, 100);

    peMemPoolCreate(PE_MEM_FIXED_BLOCK_ALLOC_TYPE, "Network RegBuf Pool", regBufArea, sizeof regBufArea, 5, 1,
                    peMsgTotalSize(2048));
    peMemPoolCreate(PE_MEM_VAR_SIZE_ALLOC_TYPE, "Network BigBuf Pool", bigBufArea, sizeof bigBufArea, 6, 1, 0);
    peMemPoolCreate(PE_MEM_FIXED_BLOCK_ALLOC_TYPE, "Network TinyBuf Pool", tinyBufArea, sizeof tinyBufArea, 4, 1,
                    peMsgTotalSize(16));
    peMemLogicalPoolCreate("Network Buffer Pool", 1, 3, 3, 4, 5, 6);

    peTaskCreate("Main Task", 32 * 1024, 10, 0, 0);

    peComponentRegister(1, &cmdProcDef, 0, 3, "CMD_PROC", &d->cmdContext);
    peComponentRegister(2, &penetDef, PE_TASK_ID_NONE, 3, "CMD_NET", &d->cmdNet);
    // Radio control, then the NSI server and its modules and 802.11 scanning.
    const int radios = daemonCardRadioInit(d);
    daemonNsiSysInit(d);

    // The card-dependent part is built only when radio control registered a radio.
    if (radios > 0) {
        peMemPoolCreate(PE_MEM_VAR_SIZE_ALLOC_TYPE, "SMC Pool", smcPoolArea, sizeof smcPoolArea, 8, 1, 0);
        daemonCardChipInit(d);
        d->cardFlag = 1;
        daemonEngineSysInit(d);
        daemonCardDspmInit(d);
        peComponentRegister(13, &penetDef, PE_TASK_ID_NONE, 3, "JAVA_NET", &d->javaNet);
    }

    peMemPoolCreate(PE_MEM_FIXED_BLOCK_ALLOC_TYPE, "Log Buffer Pool", logBufArea, sizeof logBufArea, 7, 1,
                    peMsgTotalSize(1460));
    peComponentRegister(3, &log2Def, 0, 7, "LOG2", nullptr);
    peComponentRegister(4, &penetDef, PE_TASK_ID_NONE, 3, "LOG_NET", &d->logNet);

    peStart();
    deLog2Printf(peSysLog(), 1, "System initialization complete;%s", mainTimeStamp());
}

} // namespace

tarnwickDaemon_t::~tarnwickDaemon_t()
{
    prtDestroy(wlanScan);
    if (nsi) {
        crashHookRemove(daemonNsiDump(nsi));
        nsi_Shutdown(nsi);
    }
    if (stack) {
        stack->engineEnd();
        // Nothing of the kernel's may read the chip layer once it has ended (the chip started:
        // the watchdog reads its clock and the fatal dump dumps it).
        if (chipClock.self) {
            kiTaskWdSetChipTimer(nullptr);
            crashHookRemove({wrap_DeathDumpStep, chipClock.self});
        }
    }
    pelmo2Destroy(pvStreams);
    pdEngineDestroy(pulseDetector);
    classDestroy(classifiers);
    classifiers = nullptr;
    stack.reset();
}

const char* const mainUsageText =
    "Command line options (unix use '-' for options, win32 use '/'):\n"
    "\t-h\t    display this message and exit\n"
    "\t-l\t    accept NSI connections from loopback interface only\n"
    "\t-a\t    allow NSISYSAUTH_NONE with any connection\n"
    "\t-r\t    allow NSISYSAUTH_NONE iff connection is on loopback interface\n"
    "\t-w <dir>    working directory (for deLog*.txt files)\n"
    "\t-d <dir>    dump directory (for crash files)\n"
    "\t-c <dir>    config directory (Velkin Enterprise sensors only)\n"
    "\t-t\t    enable debug/test mode (enable of PENET ports only, not INET)\n"
    "\t-o\t    enable console logging output\n";

void mainCpuLoad(tarnwickDaemon_t* d, int force)
{
    if (d->cardFlag)
        if (kiMemStats_t* st = kiMemGetStats(8))
            d->load.memPercent = (uint8_t)((uint64_t)st->curBlockBytes * 100 / MAIN_SMC_POOL_SIZE);
    uint64_t total;
    if (!processCpu100ns(&total))
        return;
    mainCpuLoadSample(&d->load, force, tickMs(), total);
}

int mainParseOptions(int argc, char** argv, mainSettings_t* s, FILE* out)
{
    auto withSlash = [](const char* v) {
        std::string r = v;
        if (!r.empty() && r.back() != '/')
            r += '/';
        return r;
    };
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        if (a[0] != '-') {
            std::fprintf(out, "Unrecognized command line argument -- '%s'\n", a);
            std::fputs(mainUsageText, out);
            return MAIN_EXIT_USAGE;
        }
        if (a[1] && std::strchr("wdce", a[1]) && i + 1 >= argc) {
            std::fprintf(out, "Option requires a value -- '%s'\n", a);
            std::fputs(mainUsageText, out);
            return MAIN_EXIT_USAGE;
        }
        // One letter an option; only -L carries a digit of its own.
        if (a[1] && a[1] != 'L' && a[2] != '\0') {
            std::fprintf(out, "Invalid option -- '%s'\n", a);
            std::fputs(mainUsageText, out);
            return MAIN_EXIT_USAGE;
        }
        switch (a[1]) {
        case 'h':
            std::fputs(mainUsageText, out);
            return 0;
        case 'l':
            s->loopbackOnly = 1;
            break;
        case 'a':
            s->authMode = 3;
            break;
        case 'r':
            s->authMode |= 1;
            break;
        case 'w':
            s->workDir = argv[++i];
            s->workDirSet = true;
            break;
        case 'd':
            s->dumpDir = withSlash(argv[++i]);
            break;
        case 'c':
            s->cfgDir = withSlash(argv[++i]);
            break;
        case 't':
            s->debugFlags = 3;
            break;
        case 'o':
            s->consoleLog = 1;
            break;
        case 'e':
            s->eventName = argv[++i];
            s->eventSet = true;
            break;
        case 'L':
            s->testMode = 1;
            if (a[2] == '0' || a[2] == '2')
                s->radioInit = 0;
            if (a[2] == '2')
                s->monDisabled = 1;
            break;
        default:
            std::fprintf(out, "Invalid option -- '%s'\n", a);
            std::fputs(mainUsageText, out);
            return MAIN_EXIT_USAGE;
        }
    }
    return -1;
}

bool mainCheckFolders(const mainSettings_t& s, FILE* err)
{
    // Logs and crash files written elsewhere than asked would be lost to whoever looks there.
    auto usable = [err](const char* what, const std::string& dir) {
        struct stat st {};
        const char* why = nullptr;
        if (::stat(dir.c_str(), &st) != 0)
            why = std::strerror(errno);
        else if (!S_ISDIR(st.st_mode))
            why = "not a folder";
        else if (::access(dir.c_str(), W_OK | X_OK) != 0)
            why = "cannot write there";
        if (why)
            std::fprintf(err, "%s folder %s cannot be used: %s\n", what, dir.c_str(), why);
        return why == nullptr;
    };
    // An empty folder (a sensor link without folders of its own) keeps the daemon where it starts.
    if (s.workDirSet && !s.workDir.empty() && !usable("log (-w)", s.workDir))
        return false;
    if (!s.dumpDir.empty() && !usable("dump (-d)", s.dumpDir))
        return false;
    return true;
}

uint64_t mainPickAffinity(uint64_t allowed)
{
    if ((allowed & (allowed - 1)) == 0)
        return allowed;
    if (allowed & (1ull << 30))
        return 1ull << 30;
    for (int b = 29; b >= 0; b--)
        if (allowed & (1ull << b))
            return 1ull << b;
    for (int b = 63; b > 30; b--)
        if (allowed & (1ull << b))
            return 1ull << b;
    return allowed;
}

std::string mainBuildHostDescription()
{
    std::string d;
    std::string product = readKeyValue("/etc/os-release", "PRETTY_NAME", '=');
    if (!product.empty())
        appendCut(d, skipBlanks(product) + " ");
    utsname u{};
    std::string suite, version;
    if (uname(&u) == 0) {
        suite = u.sysname;
        version = u.release;
    }
    if (!suite.empty())
        appendCut(d, skipBlanks(suite) + "  ");
    appendCut(d, version + "\n");
    std::string cpuName = readKeyValue("/proc/cpuinfo", "model name", ':');
    if (cpuName.empty())
        cpuName = readKeyValue("/proc/cpuinfo", "Processor", ':');
    if (!cpuName.empty())
        appendCut(d, skipBlanks(cpuName) + " ");
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    if (n < 1)
        n = 1;
    char line[64];
    std::snprintf(line, sizeof line, "(%u cpu%s)\n", (unsigned)n, n > 1 ? "s" : "");
    appendCut(d, line);
    uint64_t bytes = (uint64_t)sysconf(_SC_PHYS_PAGES) * (uint64_t)sysconf(_SC_PAGE_SIZE);
    std::snprintf(line, sizeof line, "%u MB RAM\n", (unsigned)((bytes + (1 << 20) - 1) >> 20));
    appendCut(d, line);
    return d;
}

void mainCpuLoadSample(mainCpuLoad_t* cpu, int force, uint64_t now, uint64_t total)
{
    if (cpu->first) {
        cpu->first = false;
        cpu->lastTick = cpu->winTick = now;
        cpu->lastTotal = cpu->winTotal = total;
        cpu->peak = 0;
        return;
    }
    if (now - cpu->lastTick < 100)
        return;
    uint32_t sample = (uint32_t)((total - cpu->lastTotal) / 10 / (now - cpu->lastTick));
    if (sample > cpu->peak)
        cpu->peak = sample;
    cpu->lastTick = now;
    cpu->lastTotal = total;
    if (!force && now - cpu->winTick < 120000)
        return;
    if (now == cpu->winTick)
        return;
    uint32_t window = (uint32_t)((total - cpu->winTotal) / 10 / (now - cpu->winTick));
    cpu->cpuPercent = (uint8_t)(window > 1000 ? 100 : window / 10);
    if (force)
        return;
    deLog2Printf(peSysLog(), 1, "CPU Avg=%02d.%d; Peek=%02d.%d; Mem=%d;%s", (int)(window / 10), (int)(window % 10),
                 (int)(cpu->peak / 10), (int)(cpu->peak % 10), (int)cpu->memPercent.load(), mainTimeStamp());
    cpu->winTick = now;
    cpu->winTotal = total;
    cpu->peak = 0;
}

int mainRun(int argc, char** argv)
{
    // The program's record, made first (the options go into it) and ended at a stop once the
    // kernel's threads are gone, before the kernel itself.
    mallopt(M_MMAP_THRESHOLD, MAIN_HEAP_MAP_BYTES);
    mallopt(M_TRIM_THRESHOLD, MAIN_HEAP_TOP_BYTES);
    auto daemon = std::make_unique<tarnwickDaemon_t>();
    tarnwickDaemon_t* d = daemon.get();
    mainSettings_t& settings = d->settings;
    if (argc > 1) {
        // Help goes to the standard output; a command line refused, to the error output.
        const bool help = argc == 2 && std::strcmp(argv[1], "-h") == 0;
        int rc = mainParseOptions(argc, argv, &settings, help ? stdout : stderr);
        if (rc >= 0)
            return rc;
    }
    if (!mainCheckFolders(settings, stderr))
        return MAIN_EXIT_USAGE;
    // Bounds the orderly end at a stop, the kernel's end included.
    StopFallback fallback;
    // The kernel first: every part below and the fatal path use it; it ends last.
    auto kernel = std::make_unique<Kernel>();
    if (settings.eventSet)
        d->launcher = getppid();
    if (settings.workDirSet && !settings.workDir.empty() && chdir(settings.workDir.c_str()) != 0) {
        std::fprintf(stderr, "cannot change into %s: %s\n", settings.workDir.c_str(), std::strerror(errno));
        return MAIN_EXIT_USAGE;
    }
    if (!lockLogFolder()) {
        std::fprintf(stderr, "another daemon is running with this log folder; this one cannot serve\n");
        return MAIN_EXIT_CANNOT_SERVE;
    }
    d->hostDescription = mainBuildHostDescription();
    d->hostDescriptionSet = true;

    // Test runs start many daemons side by side: bound to the same processor they would share one
    // core, so their launchers switch the binding off.
    cpu_set_t set;
    if (!std::getenv(MAIN_NO_CPU_BINDING_ENV) && sched_getaffinity(0, sizeof set, &set) == 0) {
        uint64_t allowed = 0;
        for (int i = 0; i < 64; i++)
            if (CPU_ISSET(i, &set))
                allowed |= 1ull << i;
        uint64_t pick = mainPickAffinity(allowed);
        if (pick != allowed && pick) {
            CPU_ZERO(&set);
            CPU_SET(__builtin_ctzll(pick), &set);
            sched_setaffinity(0, sizeof set, &set);
        }
    }

    // What the fatal path and the log files need of the program, then the parts' wiring.
    peFatalSetEnv({d, daemonCardState,
                   [](void* self) { return static_cast<tarnwickDaemon_t*>(self)->hwVersion.load(); },
                   [](void* self) { return static_cast<tarnwickDaemon_t*>(self)->load.memPercent.load(); },
                   cannotServe});
    deLog2SetHeader(mainLogHeader, d);
    daemonCardInstall(d);  // the layers below the engine
    daemonEngineInstall(d);  // the engine with its plug-ins and services

    kiTaskWdSetLogOnly(std::getenv("TARNWICK_WD_LOG_ONLY") != nullptr);
    crashSetFolder(settings.dumpDir.c_str());
    deLog2SetConsoleDefault(settings.consoleLog);
    deLog2Start(logRing, sizeof logRing);

    sem_init(&stopRequest.wake, 0, 0);
    CoreDumpWriter::Prepare();  // the signal that stops the other threads for the dump
    // Faults are taken on a stack of their own (each kernel thread sets up one as it starts).
    const SignalStack mainSignalStack;
    struct sigaction sa {};
    sa.sa_sigaction = faultSignal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGFPE, SIGILL, SIGSEGV})
        sigaction(sig, &sa, nullptr);
    sa.sa_flags = 0;
    sa.sa_handler = stopHandler;
    for (int sig : {SIGTERM, SIGINT})
        sigaction(sig, &sa, nullptr);
    std::set_terminate([] { fatalSignal(SIGABRT); });

    mainBanner();
    kiTaskWdRegister(&d->pollCpuIndex, &d->pollCpuKey, "PollCPU", 0);
    // The version word is fixed: the start log and a fault during mainSysInit already report it.
    d->hwVersion = NSI_HW_VERSION;
    deLog2Printf(peSysLog(), 0, "SW Ver=%08X HW Ver=%08X", MAIN_SW_VERSION, d->hwVersion.load());
    mainSysInit(d);

    std::this_thread::sleep_for(std::chrono::seconds(1));
    if (const char* t = penetText())
        deLog2Printf(peSysLog(), 0, "PENET %s", t);
    runUntilStop(d);

    // The orderly end: the kernel's threads, the parts in the reverse order of their making (the
    // log header and the fatal path read them, so they let go of the record first), the lines the
    // parts logged as they ended, then the kernel.
    fallback.arm(MAIN_STOP_LIMIT);
    kiTaskStopAll();
    deLog2SetHeader(nullptr, nullptr);
    peFatalSetEnv({});
    daemon.reset();
    deLog2Flush(PE_COMP_ID_NONE);
    fallback.logsEnding();
    kernel.reset();
    return 0;
}
