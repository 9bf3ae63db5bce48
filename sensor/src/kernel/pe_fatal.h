#pragma once
// The daemon's single exit path. Every assertion, handled signal and unhandled exception ends in
// peFatalError (declared in pe_types.h), on whatever thread it happens; the program installs the
// little it needs to know of the layers above (card state, versions, memory load).

#include "sensor/src/kernel/de_log2.h"
#include "sensor/src/kernel/pe_types.h"

#include <signal.h>

struct peFatalState;
peFatalState* peFatalStateNew();
void peFatalStateFree(peFatalState* state);

// What the fatal path reports of the program; unset entries read as 0.
struct peFatalEnv_t {
    void* self;                         // passed to each entry
    int (*cardState)(void* self);       // 0 present, -1 not present, -2 removed, other: standby
    uint32_t (*hwVersion)(void* self);  // hardware version, as the NSI platform module set it
    uint8_t (*memLoad)(void* self);     // memory load percent
    // A failure that only means this process cannot serve (not a fault of its own): returns the
    // reason to log before a plain exit with MAIN_EXIT_CANNOT_SERVE (no crash files), or null.
    const char* (*cannotServe)(void* self, int code, const char* text) = nullptr;
};

// Exit status of a daemon that cannot serve (its port or log folder is another's).
constexpr int MAIN_EXIT_CANNOT_SERVE = 7;
void peFatalSetEnv(const peFatalEnv_t& env);

// A fault signal's context, kept for the dump the fatal path writes next (call from the signal's
// handler, then peFatalError). Without one, the dump holds the thread's registers in peFatalError.
void peFatalSetSignal(int sig, const siginfo_t* info, const void* context);

// Test hook: when set, peFatalError calls it instead of ending the process; it must not
// return (throw peFatalStop).
typedef void (*peFatalHandler_t)(const char* file, int line, int code, const char* text);
void peFatalSetHandler(peFatalHandler_t handler);

// " %H:%M:%S %d %b (%08x)" in local time with the millisecond tick; empty before the year 2000.
// One shared text: the fatal path and many log lines end with it.
const char* mainTimeStamp();
