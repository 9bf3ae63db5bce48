#pragma once

// The chip side of the dwell scheduler: the state machine idle, tune, dwell. Each step picks
// the next dwell from the active schedules, sets the chip blocks up and tunes the radio;
// tuning done starts the dwell; the dwell-end interrupt ends it and hands it to the chip's
// completion; finished dwells reach SMC L2 through the done list and one wake message.

#include <cstdint>
#include <functional>

#include "sensor/src/smc/smc0_sched_types.h"

struct smcEngine_t;
struct radTuneResult_t;

// One 50 ms statistics dwell at a frequency with a fixed gain index (negative: automatic), for
// the radio's factory commands; `done` gets the average level of the 64 centre bins (1/128 dB)
// and the two noise-floor figures, and `self`. False when no radio covers the frequency or it is refused.
bool smc1sched_TestDwell(smcEngine_t& engine, uint32_t freqKhz, int radio, int gainIndex,
                         void (*done)(void* self, const int32_t* values), void* self);

// Chip side (engine lock held by the caller).
void smc0sched_Init(smcEngine_t& engine);
void smc0sched_TuneDone(smcEngine_t& engine, int lock1, int lock2);
void smc0sched_DwellIrq(smcEngine_t& engine);
void smc0sched_DwellDone(smc0dwell_t* dwell);
void smc0sched_WakeL2(smcEngine_t& engine);
// SMC L0 hands the wake message back.
void smc0sched_PutWake(smcEngine_t& engine, void* msg);

// Classifier side: 1 recorded, 0 not demand-related, -1 refused.
int smc0sched_DemandReq(smcEngine_t& engine, smc0dwell_t* dwell, int side, uint32_t freq, int level, uint32_t time);

// No demand on either side, no excluded side.
void smc0sched_DemandReset(smcEngine_t& engine);

// Done-list head for SMC L2 (null when empty), and the hold-list walk of its pass.
smc0dwell_t* smc0sched_DoneHead(smcEngine_t& engine);
void smc0sched_HoldExpire(smcEngine_t& engine, uint64_t now, const std::function<int(smc0dwell_t* dwell)>& canDwell);

// A dwell's hold expiry.
uint64_t smc0sched_HoldExpiry(smcEngine_t& engine, const smc0dwell_t* dwell);
