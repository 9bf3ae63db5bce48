#pragma once
// The kernel's sink over its diagnostics: the system log, the crash file's threads and the fatal
// dump's steps.

#include "sensor/src/kernel/KernelSink.h"

class KernelDiagnostics : public KernelSink {
public:
    bool enabled(int level) override;
    void line(int level, const char* text, int length) override;
    void threadStarted(uintptr_t handle, uintptr_t stackTop, const char* name) override;
    void addDumpStep(crashHook_t step) override;
};
