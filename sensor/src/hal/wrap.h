#pragma once

// The chip layer's wrapper: the interrupt thread, gain stepping, the status LED, the memory map's
// pools, the chip layer's start-up and its fatal dump. The engine lock is in wrap_lock.h.

#include <cstdint>

#include "sensor/src/hal/hals0_tmr.h"
#include "sensor/src/hal/smc0_pool.h"
#include "sensor/src/hal/wrap_lock.h"
#include "sensor/src/hal/wrap_types.h"

struct halCtx_t;

// Body of the thread "SMC L0 Task": waits for card interrupts and runs the chip interrupt
// service under the engine lock, interrupt or not, until wrap_irqStop().
void wrap_irqThread(halCtx_t& hal);
void wrap_irqStop(halCtx_t& hal);

// Level in 1/128 dB to a gain index (level / 128 rounded half away from zero, plus 56);
// sets the current index clamped to [0, step end] and returns it unclamped.
int wrap_GainIndex(halCtx_t& hal, int level);
// After the radio is tuned: keeps the tuning's gain error for dwells that stay tuned and steps
// the gain index (automatic, up to `maxGain`, when the step start is negative).
void wrap_GainStep(halCtx_t& hal, int gainErr1, int maxGain);
// The gain error of the last tuning, for a dwell that stays tuned.
int wrap_LastGainErr(const halCtx_t& hal);

// The antenna to use for request `a` given the radio's 8-bit antenna mask.
uint8_t wrap_AntennaSelect(uint8_t antennaMask, uint8_t a);

// Status LED: blink pattern chosen by the highest activity bit of the last period.
void wrap_LedTick(hals0tmr_t* tmr);
void wrap_LedStart(halCtx_t& hal);  // the LED part of wrap_Init: a 66,666 us chip timer

// One-time start-up of the chip layer (after the card bring-up and the radio set-up).
void wrap_Init(halCtx_t& hal);
// Gives the card memory that no block of the two card-memory pools holds back to the card (the
// simulated card's host pages behind it); under the engine lock, as the pools are.
void wrap_ReleaseFreeChipMemory(halCtx_t& hal);
// Fatal-error dump of chip layer `hal`.
void wrap_DeathDump(halCtx_t& hal);
// The same as a step of the fatal dump (`self`: the chip layer); wrap_Init adds it, the owner of
// the chip layer takes it out before the chip layer ends.
void wrap_DeathDumpStep(void* self);
