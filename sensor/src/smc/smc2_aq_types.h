#pragma once
// Air quality's accumulation blocks, its record memory and its part of the engine.
// Types only: the engine record (smc_engine.h) holds these without the part's functions.

#include <cstdint>

#include "sensor/src/smc/smc0_dwell.h"
#include "sensor/src/smc/smc2_chan.h"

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
