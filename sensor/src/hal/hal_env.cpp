#include "sensor/src/hal/hal_env.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "sensor/src/hal/hal.h"

namespace {

const halEnv_t& envOf() {
    static const halEnv_t none;
    return hal_Exists() ? hal_Ctx().If.env : none;
}

}  // namespace

void halLog(const char* module, int level, const char* fmt, ...) {
    const halEnv_t& env = envOf();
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
    const halEnv_t& env = envOf();
    if (env.fatal)
        env.fatal(source, line, text);
    std::abort();
}

int halGetPriority() {
    const halEnv_t& env = envOf();
    return env.getPriority ? env.getPriority() : 0;
}

void halSetPriority(int priority) {
    const halEnv_t& env = envOf();
    if (env.setPriority)
        env.setPriority(priority);
}

void halSleepMs(uint32_t ms) {
    const halEnv_t& env = envOf();
    if (env.sleepMs)
        env.sleepMs(ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void halTaskStart(const char* name) {
    const halEnv_t& env = envOf();
    if (env.taskStart)
        env.taskStart(name);
}

void halTaskKick() {
    const halEnv_t& env = envOf();
    if (env.taskKick)
        env.taskKick();
}

void halAddDumpHook(void (*hook)()) {
    const halEnv_t& env = envOf();
    if (env.addDumpHook)
        env.addDumpHook(hook);
}
