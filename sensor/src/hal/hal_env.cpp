#include "sensor/src/hal/hal_env.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {
halEnv_t env;
}

void halSetEnv(halEnv_t e) { env = std::move(e); }

void halLog(const char* module, int level, const char* fmt, ...) {
    if (!env.log)
        return;
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    env.log(module, level, buf);
}

void halFatal(const char* source, int line, const char* text) {
    if (env.fatal)
        env.fatal(source, line, text);
    std::abort();
}

int halGetPriority() { return env.getPriority ? env.getPriority() : 0; }

void halSetPriority(int priority) {
    if (env.setPriority)
        env.setPriority(priority);
}

void halSleepMs(uint32_t ms) {
    if (env.sleepMs)
        env.sleepMs(ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void halTaskStart(const char* name) {
    if (env.taskStart)
        env.taskStart(name);
}

void halTaskKick() {
    if (env.taskKick)
        env.taskKick();
}

void halAddDumpHook(void (*hook)()) {
    if (env.addDumpHook)
        env.addDumpHook(hook);
}
