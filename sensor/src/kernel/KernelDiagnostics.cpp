/*
 * Passes the kernel's sink calls on to the system log and the crash code, keeping no state itself.
 */
#include "sensor/src/kernel/KernelDiagnostics.h"

#include "sensor/src/kernel/de_crash.h"
#include "sensor/src/kernel/de_log2.h"

#include <unistd.h>

bool KernelDiagnostics::enabled(int level) { return deLog2Enabled(peSysLog(), level) != 0; }

void KernelDiagnostics::line(int level, const char* text, int length) { deLog2Write(peSysLog(), level, text, length); }

void KernelDiagnostics::threadStarted(uintptr_t handle, uintptr_t stackTop, const char* name)
{
    // Without a stack top, the stack size is given as zero.
    crashThreadRegister(handle, stackTop ? CRASH_STACK_AREA : 0u, (uint32_t)getpid(), stackTop, name);
}

void KernelDiagnostics::addDumpStep(crashHook_t step) { crashHookRegister(step); }
