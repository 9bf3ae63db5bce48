#include "sensor/src/dsp/dsplfatal.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<dspl_fatal_fn> fatalHook{nullptr};

void defaultFatal(const char* source, int32_t line, int32_t code, const char* text)
{
    std::fprintf(stderr, "FATAL ERROR: %s line %d code %d: %s\n", source, line, code, text);
    std::fflush(stderr);
}

}  // namespace

void dspl_SetFatalHook(dspl_fatal_fn hook)
{
    fatalHook.store(hook);
}

void dspl_Fatal(const char* source, int32_t line, int32_t code, const char* text)
{
    dspl_fatal_fn hook = fatalHook.load();
    if (hook == nullptr)
        hook = defaultFatal;
    hook(source, line, code, text);
    // The hook is meant to stop the process; make sure nothing runs on after a failed check.
    std::abort();
}
