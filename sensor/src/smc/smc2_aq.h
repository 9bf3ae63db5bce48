#pragma once
// Air quality: per channel of the channel set, how much of the time interference occupies it
// and how strong it is. Each statistics schedule gets a monitor over the channels in its band;
// its dwells feed 5-second periods (spectrum statistics when processed, classified pulses when
// released), and clients' streams report windows of periods as records 0x2215.

#include <cstdint>

#include "sensor/src/kernel/pe_types.h"
#include "sensor/src/smc/smc2_aq_types.h"

struct smcEngine_t;

struct smc0dwell_t;
struct smc1sched_t;
struct halsStDwell_t;
struct halsStBins_t;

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
