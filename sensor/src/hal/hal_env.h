#pragma once

// What the chip layer needs of the daemon's kernel: module logging, the fatal-error path,
// thread priorities and sleeping. They come with the chip layer's creation (hal.h); without a
// chip layer logging is dropped, priorities are ignored and a fatal error aborts.

#include <cstdint>
#include <functional>
#include <string>

struct halEnv_t {
    std::function<void(const char* module, int level, const std::string& text)> log;
    std::function<void(const char* source, int line, const char* text)> fatal;  // must not return
    std::function<int()> getPriority;
    std::function<void(int priority)> setPriority;
    std::function<void(uint32_t ms)> sleepMs;
    std::function<void(const char* name)> taskStart;  // register with the task watchdog, wait for the start gate
    std::function<void()> taskKick;                   // kick the watchdog (restores the normal priority)
    std::function<void(void (*hook)())> addDumpHook;  // run `hook` in the fatal-error dump
};

constexpr int HAL_PRIORITY_TIME_CRITICAL = 15;

void halLog(const char* module, int level, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
[[noreturn]] void halFatal(const char* source, int line, const char* text);
int halGetPriority();
void halSetPriority(int priority);
void halSleepMs(uint32_t ms);
void halTaskStart(const char* name);
void halTaskKick();
void halAddDumpHook(void (*hook)());

// Stops the daemon with the source, line and the condition's text when `cond` is false.
#define HAL_ASSERT(source, cond)                     \
    do {                                             \
        if (!(cond))                                 \
            halFatal(source, __LINE__, #cond);       \
    } while (0)
// The same with the daemon's own text for the condition.
#define HAL_ASSERT_T(source, cond, text)             \
    do {                                             \
        if (!(cond))                                 \
            halFatal(source, __LINE__, text);        \
    } while (0)
