// Fatal-error path of the DSP library. The library does not link the kernel, so the
// daemon installs its own fatal-error routine here at start-up; until then a failed
// check writes a short report to stderr and aborts.
#pragma once

#include <cstdint>

// Source name, line, code and text of the failed check; must not return.
typedef void (*dspl_fatal_fn)(const char* source, int32_t line, int32_t code, const char* text);

// Installs the routine that stops the daemon (null restores the default).
void dspl_SetFatalHook(dspl_fatal_fn hook);

// Reports a failed check and never returns.
[[noreturn]] void dspl_Fatal(const char* source, int32_t line, int32_t code, const char* text);
