#pragma once
// The daemon's kernel as one object: every part's state, made floor by floor (base, services,
// diagnostics) and ended in reverse. The program's top makes one before anything else of the
// kernel runs and keeps it to the end; tests make one each.

#include "sensor/src/kernel/KernelDiagnostics.h"
#include "sensor/src/kernel/ki_kernel.h"

class Kernel {
public:
    Kernel();
    // Ends every kernel thread and the platform's tables, closes the log and crash files, then
    // frees the parts.
    ~Kernel();
    Kernel(const Kernel&) = delete;
    Kernel& operator=(const Kernel&) = delete;

private:
    kiParts_t parts_;
    KernelDiagnostics diagnostics_;
};
