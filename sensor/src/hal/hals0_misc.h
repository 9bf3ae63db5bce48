#pragma once

// The chip as a whole: interrupt dispatch, engine error reports, the card check of the
// fatal path, chip-memory reads and the dwell timer.

#include <cstdint>

#include "platform/card/RegisterBus.h"
#include "sensor/src/hal/hals0_misc_types.h"
#include "sensor/src/hal/smc0_poolv.h"

struct halCtx_t;

// Chip start-up: version, PLL, memory, data buffers, timers, DMA, interrupt enables.
void hals0misc_Init(halCtx_t& hal, platform::RegisterBus* regs, smc0poolV_t* l0Chip, smc0poolV_t* l0Host);
// Statistics line since the previous one; `elapsed` in microseconds.
void hals0misc_ShowStats(halCtx_t& hal, uint64_t elapsed);
void hals0misc_Isr(halCtx_t& hal);
// One-second sample from the housekeeping timer: busy counters and the PLL check.
void hals0misc_Sample(halCtx_t& hal);
const char* hals0misc_EngineDump(halCtx_t& hal, const char* message);
// The card check of the fatal path: 0 when the card is gone, unlocked or not started.
int hals0misc_CheckHw(halCtx_t& hal);
// Installed chip memory: the hook's value, else 64 MiB on the older chip and 32 MiB otherwise.
uint32_t hals0misc_MemTestSize(const halCtx_t& hal);
void hals0misc_ReadChipMem(halCtx_t& hal, uint32_t* out, uint32_t srcZUrN, int32_t words);
void hals0misc_SetDwellTime(const halCtx_t& hal, uint32_t ticks);
void hals0misc_ClearDwellTime(const halCtx_t& hal);

// Called after a power-vs-frequency or power-vs-time record was sent; nothing to do here.
void hals0misc_PvfSentHook();
void hals0misc_PvtSentHook();
