#pragma once
// The engine programs in the table that no classifier submits: the tone frequency estimate (8),
// program 9 and the modulation pre-processing (10). They exist for the engine alone (no host
// routine stands in for them), so their calls go to the engine with the blocks written here.

#include <cstdint>

struct dspmCtx_t;
struct dspm_call_t;

constexpr uint8_t CLASS_PROG_TONE = 8;
constexpr uint8_t CLASS_PROG_9 = 9;
constexpr uint8_t CLASS_PROG_MODPRE = 10;

// Parameters of programs 8 and 10 in a call's Param words (the hooks fill in the second half).
struct classProgParams_t {
    int32_t offset;    // frequency offset to mix by, kHz
    uint32_t rate;     // sample rate, kHz
    uint32_t dec;      // decimation
    uint32_t taps;     // filter taps (set by the hook)
    uint32_t fftLog2;  // program 8: transform size exponent (set by the hook)
    uint32_t out;      // samples out (set by the hook)
};
classProgParams_t* classProgParams(dspm_call_t* call);

void class_ProgsInit(dspmCtx_t& m);

// Program 8: rates 40000 and 20000 kHz, a transform of 2^10, 2^9 or 2^8 by the input's length,
// decimation 20 or 40; -2 for a rate or length it cannot take, -4 for another decimation.
int classToneSetup(dspm_call_t* call);
int classToneFill(const dspm_call_t* call, uint16_t* w, uint8_t work[2]);
// Program 9: input supplied and output 2 allocated (-1 otherwise); output as long as the input.
int classProg9Setup(dspm_call_t* call);
int classProg9Fill(const dspm_call_t* call, uint16_t* w, uint8_t work[2]);
// Program 10: decimation 1, 2-10, 20 or 40 (-4 otherwise) with program 1's filters; at most
// 1024 samples out.
int classModPreSetup(dspm_call_t* call);
int classModPreFill(const dspm_call_t* call, uint16_t* w, uint8_t work[2]);
