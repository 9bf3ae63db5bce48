#pragma once
// What the kernel's lower floors (base and services) need of its diagnostics: a log line, a
// thread to show in the crash file, a step of the fatal dump. The diagnostics floor implements
// it; the kernel object hands it down, so no include runs upward.

#include <cstdint>

// A step of the fatal dump: a routine and the record it dumps.
struct crashHook_t {
    void (*routine)(void* self);
    void* self;
};

class KernelSink {
public:
    virtual ~KernelSink() = default;
    // True when the system log writes `level` anywhere.
    virtual bool enabled(int level) = 0;
    // One line of the system log (without its prefix).
    virtual void line(int level, const char* text, int length) = 0;
    // A kernel thread started: the crash file keeps its stack.
    virtual void threadStarted(uintptr_t handle, uintptr_t stackTop, const char* name) = 0;
    // A step the fatal dump runs (kept for the kernel's life; added once).
    virtual void addDumpStep(crashHook_t step) = 0;
};
