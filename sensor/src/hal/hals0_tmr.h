#pragma once

// Chip timers: a 64-bit clock on the chip's 32-bit counter and one-shot timers on its single
// compare register, fired from the chip interrupt under the engine lock.

#include <cstdint>

#include "sensor/src/hal/hals.h"
#include "sensor/src/hal/hals0_tmr_types.h"

// The clock, the timers and the conversions of chip layer `hal`.
uint64_t hals0tmr_Now(halCtx_t& hal);
void hals0tmr_CheckWrap(halCtx_t& hal);
void hals0tmr_start(halCtx_t& hal, hals0tmr_t* tmr, int32_t ticks);
void hals0tmr_cancel(halCtx_t& hal, hals0tmr_t* tmr);
uint32_t hals0tmr_UsToTicks(const halCtx_t& hal, uint32_t us);
uint32_t hals0tmr_TicksToUs(const halCtx_t& hal, uint32_t ticks);
uint64_t hals0tmr_UsToTicks64(const halCtx_t& hal, uint64_t us);
uint64_t hals0tmr_TicksToUs64(const halCtx_t& hal, uint64_t ticks);
void hals0tmr_BusyWait(halCtx_t& hal, int32_t us);
void hals0tmr_Init(halCtx_t& hal);
void hals0tmr_Process(halCtx_t& hal);
