#pragma once
// The kernel that runs: one record of its parts, each module's own state, made and ended in order
// by the kernel object (Kernel.h). Set once as that object is made, before any kernel thread
// runs; read on any thread and in signal handlers through a plain pointer.

#include <cstdint>

class KernelSink;

// base
struct kiMemState;
struct kiCritState;
struct peHandleState;
// services
struct kiTaskState;
struct kiTimerState;
struct kiWdState;
struct peCompState;
struct peMsgState;
// diagnostics
struct deLogState;
struct deCmdState;
struct crashState;
struct peFatalState;
struct penetState;

struct kiParts_t {
    kiMemState* mem = nullptr;
    kiCritState* crit = nullptr;
    peHandleState* handles = nullptr;
    kiTaskState* tasks = nullptr;
    kiTimerState* timers = nullptr;
    kiWdState* watchdog = nullptr;
    peCompState* components = nullptr;
    peMsgState* messages = nullptr;
    deLogState* logs = nullptr;
    deCmdState* commands = nullptr;
    crashState* crash = nullptr;
    peFatalState* fatal = nullptr;
    penetState* penet = nullptr;
    // Where the floors below the logs write their lines, register their threads and dump steps.
    KernelSink* sink = nullptr;
    // The timers' tick count, for the handles' last access.
    uint32_t (*ticks)() = nullptr;
};

// The kernel object's own: makes `parts` the kernel that runs (null: none).
void kiKernelSet(kiParts_t* parts);
[[noreturn]] void kiNoKernel();

// The one process-wide pointer of the kernel (plain, so the fatal path may read it in a signal
// handler); only the kernel object sets it.
extern kiParts_t* kiRunning;

// Null while no kernel runs.
inline kiParts_t* kiKernel() { return kiRunning; }

// The running kernel; a use without one is a fatal error.
inline kiParts_t& kiParts()
{
    if (__builtin_expect(kiRunning == nullptr, 0))
        kiNoKernel();
    return *kiRunning;
}
