#pragma once

// What the chip layer needs of the daemon's kernel: module logging, the fatal-error path,
// thread priorities and sleeping. They come with the chip layer's creation (hal.h); unset ones
// drop the log line, ignore the priority, sleep on the host clock and abort on a fatal error.

#include <cstdint>

#include "sensor/src/hal/hal_env_types.h"

struct halCtx_t;

// Through the environment of chip layer `hal`.
void halLog(const halCtx_t& hal, const char* module, int level, const char* fmt, ...) __attribute__((format(printf, 4, 5)));
[[noreturn]] void halFatal(const halCtx_t& hal, const char* source, int line, const char* text);
int halGetPriority(const halCtx_t& hal);
void halSetPriority(const halCtx_t& hal, int priority);
void halSleepMs(const halCtx_t& hal, uint32_t ms);
void halTaskStart(const halCtx_t& hal, const char* name);
void halTaskKick(const halCtx_t& hal);
void halAddDumpHook(const halCtx_t& hal, void (*routine)(void* self), void* self);

// Stops the daemon through chip layer `hal` with the source, line and the condition's text when
// `cond` is false.
#define HAL_CHECK(hal, source, cond)                 \
    do {                                             \
        if (!(cond))                                 \
            halFatal(hal, source, __LINE__, #cond);  \
    } while (0)
// The same with the daemon's own text for the condition.
#define HAL_CHECK_T(hal, source, cond, text)         \
    do {                                             \
        if (!(cond))                                 \
            halFatal(hal, source, __LINE__, text);   \
    } while (0)

