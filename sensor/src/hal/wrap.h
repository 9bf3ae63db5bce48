#pragma once

// The engine lock: one recursive lock that serialises chip and scheduler state between the
// interrupt thread, the L2 and DSPM tasks and commands, with long waits and holds logged.

#include <atomic>
#include <cstdint>

constexpr int MAXMUTEXLVL = 16;

extern uint8_t wrap_trace[8];     // last step entered per execution context
extern std::atomic<uint8_t> wrap_pauseCount;  // set to 10 when a pause is seen

// The lock part of wrap_Init: warning and pause limits in ticks, owner cleared.
void wrap_LockInit();
int wrap_Lock(const char* name);
void wrap_Unlock(int sr);
void wrap_CheckPause(uint64_t delay);

// Inspection for the fatal-error dump.
int wrap_LockLevel();
