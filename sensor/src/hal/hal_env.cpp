/*
 * Passes the chip layer's requests on to the callbacks held in its record, testing each one before
 * the call because any of them may be unset. The callbacks are looked up on every call, and no
 * state is kept here.
 */
#include "sensor/src/hal/hal_env.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "sensor/src/hal/hal_ctx.h"

namespace {

void vlog(const halEnv_t& env, const char* module, int level, const char* fmt, va_list ap) {
    // Returns before formatting, so a dropped line costs no text expansion.
    if (!env.log)
        return;
    // Longer messages are cut to 511 characters and the terminator.
    char buf[512];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    env.log(module, level, buf);
}

[[noreturn]] void fatal(const halEnv_t& env, const char* source, int line, const char* text) {
    if (env.fatal)
        env.fatal(source, line, text);
    // Reached with no callback set, or when one returns, so the noreturn promise holds either way.
    std::abort();
}

void sleepMs(const halEnv_t& env, uint32_t ms) {
    if (env.sleepMs)
        env.sleepMs(ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

void halLog(const halCtx_t& hal, const char* module, int level, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vlog(hal.If.env, module, level, fmt, ap);
    va_end(ap);
}

void halFatal(const halCtx_t& hal, const char* source, int line, const char* text) { fatal(hal.If.env, source, line, text); }

int halGetPriority(const halCtx_t& hal) {
    const halEnv_t& env = hal.If.env;
    // Without a callback the priority reads as 0.
    return env.getPriority ? env.getPriority() : 0;
}

void halSetPriority(const halCtx_t& hal, int priority) {
    const halEnv_t& env = hal.If.env;
    if (env.setPriority)
        env.setPriority(priority);
}

void halSleepMs(const halCtx_t& hal, uint32_t ms) { sleepMs(hal.If.env, ms); }

void halTaskStart(const halCtx_t& hal, const char* name) {
    const halEnv_t& env = hal.If.env;
    if (env.taskStart)
        env.taskStart(name);
}

void halTaskKick(const halCtx_t& hal) {
    const halEnv_t& env = hal.If.env;
    if (env.taskKick)
        env.taskKick();
}

void halAddDumpHook(const halCtx_t& hal, void (*routine)(void* self), void* self) {
    const halEnv_t& env = hal.If.env;
    // The pointer is passed on as it is, so what it points to must live as long as the hook can
    // run.
    if (env.addDumpHook)
        env.addDumpHook(routine, self);
}
