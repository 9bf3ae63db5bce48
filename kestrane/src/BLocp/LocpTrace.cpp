/*
 * Expands a printf-style format and hands Write one finished string, using the heap only when a
 * 512-byte stack buffer is too small.
 */
#include "kestrane/src/BLocp/LocpTrace.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

void LocpTrace::Printf(const char* format, ...)
{
    char small[512];
    va_list args;
    va_start(args, format);
    // The first pass uses up args, so a second needs its own copy.
    va_list copy;
    va_copy(copy, args);
    const int needed = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (needed < 0) {
        va_end(copy);
        return;
    }
    // The count leaves out the terminator: 511 characters fit, 512 do not.
    if (static_cast<std::size_t>(needed) < sizeof small) {
        va_end(copy);
        Write(std::string(small, static_cast<std::size_t>(needed)));
        return;
    }
    std::vector<char> large(static_cast<std::size_t>(needed) + 1);
    std::vsnprintf(large.data(), large.size(), format, copy);
    va_end(copy);
    Write(std::string(large.data(), static_cast<std::size_t>(needed)));
}
