#pragma once
// The video test: engine program 4 (mix a continuous pulse to zero, decimate, FM-discriminate,
// and halve the rate into level samples with per-line offsets) as a host routine, and the
// line-period test on its output that finds the sync of an NTSC or PAL line.

#include <cstdint>
#include <vector>

struct dspmCtx_t;

struct dspm_call_t;

constexpr uint8_t GC_PROG_VIDEO = 4;

// Parameters of program 4 in a call's Param words.
struct gcVideoParams_t {
    int32_t offset;     // pulse centre minus dwell centre, kHz
    uint32_t rate;      // sample rate, kHz
    int32_t inCount;    // samples supplied
    int32_t level;      // (noise term + pulse power + window level) / 128, dB
    // Set by the pre hook.
    uint32_t dec;       // decimation
    uint32_t taps;      // decimation filter taps (16, or 0 without a filter)
    uint32_t a;         // decimated rate, kHz
    uint32_t ntscQ16;   // line lengths in level samples, Q16
    uint32_t palQ16;
    int32_t ntscLen;    // rounded
    int32_t palLen;
    int32_t ntsc5;      // Q31 products of the line lengths by 0x50000 and 0x140000
    int32_t ntsc20;
    int32_t pal5;
    int32_t pal20;
    int32_t m;          // level samples the input yields
    int32_t lines;      // capture lines (each ntsc5 / 2 samples)
    int32_t lineLen;
    int32_t k;          // refinement class
    // Set by the line-period test.
    int32_t result;     // 1 NTSC, 2 PAL, -1 neither (or too little scratch)
};
gcVideoParams_t* gcVideoParams(dspm_call_t* call);

// Installs the program in the call manager's table.
void gcVideoInit(dspmCtx_t& m);
int gcVideoPre(dspm_call_t* call);
int gcVideoFill(const dspm_call_t* call, uint16_t* w, uint8_t work[2]);
// The program: input samples, output 2 (level samples, one 16-bit value per element), output 1
// (per capture line: its lowest and highest level).
void gcVideoHost(dspm_call_t* call, uint32_t* in, uint32_t* out2, uint32_t* out1);

// The line-period test. `scratch` is the call's working area (16-bit values).
int videoLineTest(gcVideoParams_t* p, int16_t* samples, int32_t ns, const int16_t* offsets, std::vector<int16_t>& scratch);
int videoLinePeriod(const gcVideoParams_t* p, int16_t* samples, int32_t ns, const int16_t* offsets, int16_t* copy, int32_t* comb);
int videoLineSearch(int32_t H, const int16_t* samples, int32_t ns, uint32_t lineQ16, int32_t k, int32_t* comb);

// Rounding Q31 product.
int32_t gcMulQ31(int64_t a, int64_t b);
