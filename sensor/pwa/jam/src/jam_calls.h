#pragma once
// The jammer detector (program 13) as a host routine behind the call manager's table: per burst
// and block, the frequency (phase turn per sample), power and the phase turns' two moments.

#include <cstdint>

#include "sensor/pwa/jam/src/jam.h"

constexpr uint8_t JAM_PROG_DETECT = 13;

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

void jamCallsInit();
int jamDetectPre(dspm_call_t* call);
// Output 2: for each evaluated burst, meanBlocks + 1 records of four words (jamBlock_t).
void jamDetectHost(dspm_call_t* call, uint32_t* in, uint32_t* out2, uint32_t* out1);
