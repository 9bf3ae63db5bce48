#pragma once
// Air quality: per channel of the channel set, how much of the time interference occupies it
// and how strong it is. Each statistics schedule gets a monitor over the channels in its band;
// its dwells feed 5-second periods (spectrum statistics when processed, classified pulses when
// released), and clients' streams report windows of periods as records 0x2215.

#include "sensor/src/kernel/pe_types.h"
#include "sensor/src/smc/smc0_dwell.h"
#include "sensor/src/smc/smc2_chan.h"
#include "sensor/src/smc/smc2_strm.h"

#include <cstdint>

struct smcEngine_t;

struct smc0dwell_t;
struct smc1sched_t;
struct halsStDwell_t;
struct halsStBins_t;

constexpr int SMC2AQ_TYPES = 40;          // device types kept per block (template ids run 1..37)
constexpr int SMC2AQ_MAX_DEVICES = 38;    // device types a client may ask to have listed
constexpr uint32_t SMC2AQ_FIELDS = 0x3FFF;

// Per device type of a block.
struct smc2aqType_t {
    uint64_t Sev;   // severity integral
    uint64_t Occ;   // occupied ticks (widened)
    int16_t Max;    // maximum level, 1/128 dB
};

// Accumulation block of one channel over one period (or a window of them).
struct smc2aqBlk_t {
    uint32_t Events;        // pulses counted
    uint64_t Observed;      // ticks observed (widened: a window exceeds 2^31 ticks)
    uint64_t nSamples;      // power samples (widened)
    uint64_t nBusy;         // busy samples (widened)
    int16_t MaxPower;       // 1/128 dB, -32768 none
    int32_t Exp;            // block exponent of the power sums, 1/128 dB
    uint64_t DurSum;        // pulse durations, ticks
    uint64_t SumAll;        // power over all samples, linear, scaled by the exponent
    uint64_t SumBusy;       // power over busy samples
    uint64_t SevInt;        // severity integral
    uint64_t BusyTime;      // ticks covered by pulses and their hold
    int16_t MaxPulse;       // maximum pulse level, 1/128 dB, -32768 none
    uint8_t Flag;           // a fixed-channel DFS transmitter uses the channel
    uint64_t TypeMask;      // device types present
    smc2aqType_t Type[SMC2AQ_TYPES];
};

// Builds (or first frees) the schedule's monitor: 0, or 1 without memory.
int smc2aq_MonSet(smcEngine_t& engine, smc1sched_t* sch);
// Stage 6 of the dwell processing.
void smc2aq_DwellStats(smcEngine_t& engine, smc0dwell_t* dwell);
// At the dwell's final release.
void smc2aq_DwellPulses(smc0dwell_t* dwell);
// Request 0x2015.
void smc2aq_Request(smcEngine_t& engine, peMsgHandle_t hMsg);

// Around the statistics pass of a dwell: the channel blocks it attaches.
void smc2aq_StatsBegin(smcEngine_t& engine, smc0dwell_t* dwell);
void smc2aq_StatsEnd(smcEngine_t& engine, smc0dwell_t* dwell);
// The statistics pass's per-bin hook (halsStEnv.channels).
void smc2aq_Channels(halsStDwell_t* st, const halsStBins_t* bins);
// Hooks of the statistics pass and the schedules (smc2demux_L2Init calls it).
void smc2aq_Init(smcEngine_t& engine);

// Allocation of monitors and stream records (default: the SMC pool).
// Record memory of the air-quality monitors and streams; given with the engine (smc_engine.h),
// unset: the SMC pool.
struct smc2aqIf_t {
    void* (*alloc)(uint32_t bytes) = nullptr;
    void (*free)(void* block) = nullptr;
};

// Statistics part of a dwell's channel block.
struct smc2aqStat_t {
    uint8_t Ord;
    uint64_t nSamples, nBusy;
    int16_t MaxPower;
    int32_t Exp;
    uint64_t SumAll, SumBusy;
};

// Air quality's part of the engine.
struct smc2aqState_t {
    smc2aqStat_t dwellStats[SMC0_NDWELL][SMC2CHAN_MAX_CHANNELS] = {};
    uint32_t dwellGen[SMC0_NDWELL] = {};  // generation of the monitor whose period took the dwell, 0 none
    uint32_t nextGen = 1;
    smc0dwell_t* statsDwell = nullptr;
    uint64_t periodTicks = 0;
    smc2aqBlk_t scratch[SMC2CHAN_MAX_CHANNELS] = {};
};

// Merges block b into a (sums at a common exponent, maxima kept, types added).
void smc2aq_Merge(smc2aqBlk_t* a, const smc2aqBlk_t* b);
// Severity weight of a pulse level for a group's levels and scale.
int32_t smc2aq_Weight(int32_t level, int32_t lo, int32_t hi, uint16_t mant, uint8_t shift);
// Time integral of the highest weight active at each moment, and the covered time, over
// intervals [start, end) with weights.
struct smc2aqIv_t {
    uint32_t Start, End;
    int32_t W;
};
void smc2aq_Integrate(smc2aqIv_t* iv, int n, uint64_t* integral, uint64_t* covered);
