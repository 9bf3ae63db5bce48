#include "sensor/src/kernel/ki_log.h"

#include "sensor/src/kernel/KernelSink.h"
#include "sensor/src/kernel/ki_kernel.h"

#include <cstdarg>
#include <cstdio>

void kiLog(int level, const char* format, ...)
{
    KernelSink* sink = kiParts().sink;
    if (!sink || !sink->enabled(level))
        return;
    char buf[MAXLOGLINE];
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    if (n < 0)
        return;
    if (n >= MAXLOGLINE)
        n = MAXLOGLINE - 1;
    sink->line(level, buf, n);
}
