#pragma once
// IEEE 802.15.4 reception on the engine's programs 11 (correlation with the frame's start) and 12
// (chip-rate reception), run as host routines, and the completion that decodes the frame.
//
// Program 11 looks for the last preamble symbol and the start-of-frame delimiter in the
// decimated baseband (one complex sample per chip, 2 Msample/s) by a differential correlation,
// which a carrier offset only turns; from the best alignment it estimates the offset and the
// carrier's phase. Program 12 takes the baseband from the delimiter on, turns it back by that
// offset and phase (following both symbol by symbol) and reads each chip from its rail: even
// chips from I, odd chips from Q.

#include <cstdint>

struct dspm_call_t;

constexpr uint8_t KFH_PROG_ZBCORR = 11;
constexpr uint8_t KFH_PROG_ZBRX = 12;

// Words of program 11's result (output 2, eight 32-bit words).
enum : int {
    ZB_RES_FOUND = 0,  // bit 0: the delimiter was found; bit 1: the chips sit half a sample later
    ZB_RES_PEAK,       // input index of the last preamble chip
    ZB_RES_SIGN,       // sign word (+1)
    ZB_RES_W1,         // carrier offset: phase step per chip, Q15 of pi
    ZB_RES_W2,         // carrier phase at the delimiter's first chip, Q15 of pi
    ZB_RES_W3,         // chip timing: 0 on the samples, 16384 half a sample later
    ZB_RES_AMP,        // chip amplitude
    ZB_RES_CORR,       // normalised differential correlation, Q15
    ZB_RES_WORDS
};

struct kfhZbCorrParams_t {
    const int16_t* ref;    // the kind's reference (the engine's filter table)
    uint32_t refLen;
    int32_t refIndex;
    uint32_t mode;
    uint32_t searchLen;    // lags searched
    uint32_t searchStart;  // first lag
    uint32_t taps;         // 80
};
struct kfhZbRxParams_t {
    int32_t w1, w2, w3;    // words 3, 4 and 5 of the correlation result
    int32_t amp;           // chip amplitude
    uint32_t taps;         // 4 (interpolation table)
};
kfhZbCorrParams_t* kfhZbCorrParams(dspm_call_t* call);
kfhZbRxParams_t* kfhZbRxParams(dspm_call_t* call);

int kfhZbCorrPre(dspm_call_t* call);
int kfhZbCorrFill(const dspm_call_t* call, uint16_t* w, uint8_t work[2]);
void kfhZbCorrHost(dspm_call_t* call, uint32_t* in, uint32_t* out2, uint32_t* out1);
int kfhZbRxPre(dspm_call_t* call);
int kfhZbRxFill(const dspm_call_t* call, uint16_t* w, uint8_t work[2]);
void kfhZbRxHost(dspm_call_t* call, uint32_t* in, uint32_t* out2, uint32_t* out1);

// The 4-tap interpolation table (Q15) for a sample half-way between two.
extern const int16_t kfhInterp4[4];

// After a passed correlation: starts the reception call as a child of the FSK receive call.
// False when it could not be started (the tag then keeps its status).
bool kfhZbStartRx(dspm_call_t* corr);
void zigbeeRxDone(dspm_call_t* call);
