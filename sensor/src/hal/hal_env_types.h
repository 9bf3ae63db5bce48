#pragma once

// What the chip layer needs of the daemon's kernel (hal_env.h).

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
    std::function<void(void (*routine)(void* self), void* self)> addDumpHook;  // run routine(self) in the fatal-error dump
};

constexpr int HAL_PRIORITY_TIME_CRITICAL = 15;
