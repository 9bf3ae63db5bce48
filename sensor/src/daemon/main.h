#pragma once
// The daemon program: options, process set-up, the fixed system build in its fixed order
// (`mainSysInit`) and the once-a-second CPU-load loop. Everything the program wires together
// lives in one record, created by `mainRun` and handed to the parts that need it.

#include "sensor/src/kernel/de_cmd.h"
#include "sensor/src/kernel/ki_taskwd.h"
#include "sensor/src/kernel/penetLinux.h"
#include "sensor/src/kernel/pe_fatal.h"
#include "sensor/src/kernel/pe_types.h"
#include "sensor/src/nsi/nsi_api.h"
#include "sensor/src/smc/SmcStack.h"

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

constexpr uint32_t MAIN_SYSHEAP_SIZE = 1212616;
constexpr uint32_t MAIN_SMC_POOL_SIZE = 377241;
// How often the heap gives back the free pages between its blocks (seconds).
constexpr unsigned MAIN_HEAP_TRIM_SECONDS = 60;
// How often the card memory no block holds goes back to the card (seconds).
constexpr unsigned MAIN_CHIP_RELEASE_SECONDS = 10;
// Fixed for the whole run: blocks from this size get a mapping of their own, and a thread's heap
// gives back a free top from this size. Left to glibc, the first large block freed raises both
// for good, and the threads' heaps then keep every top they ever grew.
constexpr int MAIN_HEAP_MAP_BYTES = 256 * 1024;
constexpr int MAIN_HEAP_TOP_BYTES = 1024 * 1024;

// Process settings filled by the option parser.
struct mainSettings_t {
    std::string workDir;
    bool workDirSet = false;
    std::string dumpDir;
    std::string cfgDir;
    std::string eventName;
    bool eventSet = false;
    int loopbackOnly = 0;
    int authMode = 0;
    int consoleLog = 0;
    uint8_t debugFlags = 0;
    int testMode = 0;
    int radioInit = 1;
    int monDisabled = 0;
};

// CPU-load state and the two percentages the NSI server's system-information reply reads.
struct mainCpuLoad_t {
    bool first = true;
    uint64_t lastTick = 0, lastTotal = 0;  // last sample: ms tick, process CPU time (100 ns)
    uint64_t winTick = 0, winTotal = 0;    // start of the averaging window
    uint32_t peak = 0;                     // peak sample of the window, 1/10 %
    std::atomic<uint8_t> cpuPercent{0};
    std::atomic<uint8_t> memPercent{0};
};

struct pelmo2Ctx_t;
struct prtCtx_t;
struct pdEngine_t;
struct classCtx_t;

// The program's own record: settings, published figures and the kernel parts it registers, and
// the parts it makes, which it ends in the reverse order of their making once the kernel's
// threads have stopped.
struct tarnwickDaemon_t {
    tarnwickDaemon_t() = default;
    ~tarnwickDaemon_t();
    tarnwickDaemon_t(const tarnwickDaemon_t&) = delete;
    tarnwickDaemon_t& operator=(const tarnwickDaemon_t&) = delete;

    mainSettings_t settings;
    mainCpuLoad_t load;
    std::string hostDescription;
    bool hostDescriptionSet = false;
    std::atomic<uint32_t> hwVersion{0};  // set by the NSI platform module at start-up
    std::atomic<uint8_t> schedLoad{0};   // percent of the chip's time in dwells, from the summary
    nsiEnv_t nsiEnv;                     // the NSI server's settings, gathered before it is created
    std::atomic<int> cardFlag{0};        // 1 once the card-dependent part of the system exists
    pid_t launcher = 0;                  // the sensor link's process that started the daemon (-e), else 0
    deCmdContext_t cmdContext = {2, 2048, 10};
    penetConfig_t cmdNet = penetCmdNet();
    penetConfig_t logNet = penetLogNet();
    penetConfig_t javaNet = penetJavaNet();
    int pollCpuIndex = 0;   // the run loop's watchdog slot
    intptr_t pollCpuKey = 0;

    // The parts, in the order they are made.
    std::unique_ptr<SmcStack> stack;      // the layers under the engine, then the engine
    kiWdChipClock_t chipClock{};          // the watchdog's chip clock: the stack's chip layer
    classCtx_t* classifiers = nullptr;    // the classification framework
    pdEngine_t* pulseDetector = nullptr;  // the engine's pulse detector
    pelmo2Ctx_t* pvStreams = nullptr;     // the PvT/PvF streams
    smcEngine_t* engine = nullptr;        // the monitoring engine, made last in the stack
    nsiCtx_t* nsi = nullptr;              // the NSI server
    prtCtx_t* wlanScan = nullptr;         // 802.11 scanning
};

extern const char* const mainUsageText;
// Exit status of a command line the daemon does not take.
constexpr int MAIN_EXIT_USAGE = 2;

// Parses the options into `s`. Returns -1 to go on, or the exit status after printing the
// message and usage text to `out`.
int mainParseOptions(int argc, char** argv, mainSettings_t* s, FILE* out);
// False, after saying why on `err`, when the log (-w) or dump (-d) folder given is not a folder
// the daemon can write in.
bool mainCheckFolders(const mainSettings_t& s, FILE* err);
// The processor mask the process is bound to: bit 30 when allowed, else the highest lower bit.
uint64_t mainPickAffinity(uint64_t allowed);
// Set in its environment, the daemon keeps the processors it was started with (tests).
inline constexpr const char* MAIN_NO_CPU_BINDING_ENV = "TARNWICK_NO_CPU_BINDING";
std::string mainBuildHostDescription();
// One load sample from given clock values (ms tick, process CPU time in 100-ns units); the
// window line goes to the SYS log.
void mainCpuLoadSample(mainCpuLoad_t* load, int force, uint64_t nowMs, uint64_t total100ns);
// One sample of the process (force = 1: publish at once, no log line); the memory figure is
// the SMC pool's use once the card part exists.
void mainCpuLoad(tarnwickDaemon_t* d, int force);

// How long the orderly end at a stop may take before the process ends without it.
inline constexpr std::chrono::seconds MAIN_STOP_LIMIT{5};

// The program; returns its exit status: 0 after a stop (a signal or the launcher's end), or the
// status of -h or a bad option.
int mainRun(int argc, char** argv);
