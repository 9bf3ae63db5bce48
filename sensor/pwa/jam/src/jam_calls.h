#pragma once
// The jammer detector (program 13) as a host routine behind the call manager's table: per burst
// and block, the frequency (phase turn per sample), power and the phase turns' two moments.

#include <cstdint>

#include "sensor/pwa/jam/src/jam.h"

constexpr uint8_t JAM_PROG_DETECT = 13;
// The sweep detector over stretches of a dwell's samples (SweepDetector), for sweeps the level
// records do not show: too weak against the band's noise, or passes too long for the burst finder.
// A host program of our own, behind the engine's programs.
constexpr uint8_t JAM_PROG_SWEEP = 22;
// Stretches of SweepDetector::kSamples one sweep call searches at most.
constexpr int32_t JAM_SWEEP_STRETCHES = 2;

// The detector call's parameters in its Param words.
struct jamDetectParams_t {
    int16_t bursts;        // bursts found
    int16_t evaluated;     // bursts evaluated (set by the pre hook: bursts - 1)
    int16_t blockSize;     // 8 at full rate, else 4
    int16_t blockShift;    // 3, else 2
    int16_t meanBlocks;    // blocks per burst: the longest burst >> blockShift
    int16_t power;         // the dwell's mean level, 1/128 dB
    int32_t start[JAM_MAX_BURSTS];   // burst starts, samples from the window's start
    int32_t length[JAM_MAX_BURSTS];  // their lengths
    smc0dwell_t* dwell;
    class_inst_t* inst;
    jamCtx_t* owner;       // the classifier that queued the call
};
jamDetectParams_t* jamDetectParams(dspm_call_t* call);

void jamCallsInit(dspmCtx_t& m);
int jamDetectPre(dspm_call_t* call);
// The detector's parameter block (13 words); both work bytes 0.
int jamDetectFill(const dspm_call_t* call, uint16_t* w, uint8_t work[2]);
// Output 2: for each evaluated burst, meanBlocks + 1 records of four words (jamBlock_t).
void jamDetectHost(dspm_call_t* call, uint32_t* in, uint32_t* out2, uint32_t* out1);

// The sweep call's parameters in its Param words.
struct jamSweepParams_t {
    int16_t power;         // the dwell's mean level, 1/128 dB
    smc0dwell_t* dwell;    // the dwell the samples are of (one reference held)
    class_inst_t* inst;    // the jammer instance near the dwell at queueing, or none
    jamCtx_t* owner;       // the classifier that queued the call
};
jamSweepParams_t* jamSweepParams(dspm_call_t* call);

// The sweep call's output: one record of four words.
struct jamSweepOut_t {
    int32_t swept;   // 1: a linear sweep stands out of the samples
    int32_t rate;    // its rate, cycles per sample per sample x 2^31 (signed)
    int32_t level;   // its line over a bin's noise, 1/128 dB
    int32_t spare;   // 0
};

// Refuses fewer samples than one transform; sizes the output.
int jamSweepPre(dspm_call_t* call);
// Searches the input stretch by stretch (kSamples each) until one holds a sweep.
void jamSweepHost(dspm_call_t* call, uint32_t* in, uint32_t* out2, uint32_t* out1);
