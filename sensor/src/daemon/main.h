#pragma once
// Daemon start-up: options, process set-up, the fixed system build, the CPU-load loop and the
// fatal-error exit.

#include "sensor/src/kernel/de_log2.h"
#include "sensor/src/kernel/pe_types.h"

#include <cstdio>
#include <string>

constexpr uint32_t MAIN_SW_VERSION = 0x010D002B;
constexpr uint32_t MAIN_SYSHEAP_SIZE = 1212616;
constexpr uint32_t MAIN_SMC_POOL_SIZE = 377241;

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

extern mainSettings_t mainSettings;
extern deLog2Module_t mainSysLog;
extern uint32_t mainSwVersion;
extern uint32_t mainHwVersion;
extern int mainCardFlag;
extern volatile uint8_t mainCpuLoadPercent;
extern volatile uint8_t mainMemLoadPercent;

extern const char* const mainUsageText;

// Parses the options into `s`. Returns -1 to go on, or the exit status after printing the
// message and usage text to `out`.
int mainParseOptions(int argc, char** argv, mainSettings_t* s, FILE* out);
// The processor mask the process is bound to: bit 30 when allowed, else the highest lower bit.
uint64_t mainPickAffinity(uint64_t allowed);
int mainRun(int argc, char** argv);
void mainSysInit();
void mainCpuLoad(int force);
// One load sample from given clock values (ms tick, process CPU time in 100-ns units).
void mainCpuLoadSample(int force, uint64_t nowMs, uint64_t total100ns);
void mainCpuLoadReset();
void mainLogHeader(int fatalMode);
const char* mainTimeStamp();
void mainBanner();
const char* mainHostDescription();
std::string mainBuildHostDescription();

// Test hook: when set, peFatalError calls it instead of ending the process; it must not
// return (throw peFatalStop).
typedef void (*peFatalHandler_t)(const char* file, int line, int code, const char* text);
void peFatalSetHandler(peFatalHandler_t handler);
// Card state for the fatal path (0 present, -1 not present, -2 removed, other: hibernation);
// card access installs its query.
void mainSetCardStateFn(int (*fn)());

// Card part of mainSysInit, installed by the daemon's card layer: radio control's
// initialisation (returns the radios it registered) and the chip layer's start
// (wrap_Init and the "SMC L0 Task"). Unset: no radio, no card part.
struct peComponentDef_t;
struct mainCardHooks_t {
    int (*radioInit)();
    void (*chipInit)();
    const peComponentDef_t* radCtrl;  // component 11 "RADCTRL"
    const peComponentDef_t* dspm;     // component 10 "DSPM" on the "DSPM Task"
};
void mainSetCardHooks(mainCardHooks_t hooks);
// The monitoring engine's components 7 "SMC L0" and 9 "SMC L2", registered with the card part
// once the chip layer is up. Unset: no monitoring engine.
void mainSetSmcComponents(const peComponentDef_t* l0, const peComponentDef_t* l2);
