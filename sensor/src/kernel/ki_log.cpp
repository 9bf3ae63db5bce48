/*
 * Formats log lines on the caller's stack and passes them to the kernel's sink, skipping the
 * formatting when there is no sink or the level is off.
 */
#include "sensor/src/kernel/ki_log.h"

#include "sensor/src/kernel/KernelSink.h"
#include "sensor/src/kernel/ki_kernel.h"

#include <cstdarg>
#include <cstdio>

int kiFormatLine(char (&line)[MAXLOGLINE], const char* format, va_list ap)
{
    const int n = std::vsnprintf(line, sizeof line, format, ap);
    // vsnprintf returns the uncut length, so a 600-byte text is reported as 511.
    if (n < 0)
        return -1;
    // A cut line keeps the 511 bytes the length rule allows.
    return n < MAXLOGLINE ? n : MAXLOGLINE - 1;
}

void kiLog(int level, const char* format, ...)
{
    KernelSink* sink = kiParts().sink;
    if (!sink || !sink->enabled(level))
        return;
    char buf[MAXLOGLINE];
    va_list ap;
    va_start(ap, format);
    const int n = kiFormatLine(buf, format, ap);
    va_end(ap);
    if (n >= 0)
        sink->line(level, buf, n);
}
