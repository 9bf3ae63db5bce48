#pragma once

// The engine lock: one recursive lock that serialises chip and scheduler state between the
// interrupt thread, the L2 and DSPM tasks and commands, with long waits and holds logged. Its
// state is the wrapper's (wrap_types.h).

#include <cstdint>

struct halCtx_t;

// The lock part of wrap_Init: warning and pause limits in ticks, owner cleared.
void wrap_LockInit(halCtx_t& hal);
// The engine lock of chip layer `hal`.
int wrap_Lock(halCtx_t& hal, const char* name);
void wrap_Unlock(halCtx_t& hal, int sr);
void wrap_CheckPause(halCtx_t& hal, uint64_t delay);

// Inspection for the fatal-error dump.
int wrap_LockLevel(const halCtx_t& hal);
