#pragma once
// DECT-like slots: the engine's program 3 (resampling the demodulated samples from 2000 to 1152
// ksample/s, two samples a bit) as a host routine, the call that a passed correlation starts,
// and its completion, which finds the A-field by its R-CRC.

#include <cstdint>

struct class_inst_t;
struct dspm_call_t;
struct kfhKind_t;
struct kfhTagData_t;
struct pdPulse_t;

constexpr uint8_t KFH_PROG_RESAMP = 3;

struct kfhResampParams_t {
    uint32_t rateIn;          // ksample/s (2000)
    uint32_t rateOut;         // ksample/s (1152)
    int32_t syncPos;          // expected sync position in the output
    const int16_t* ref;       // the reference that passed
    int32_t refIndex;
    uint32_t taps;            // 2 (interpolation table)
};
kfhResampParams_t* kfhResampParams(dspm_call_t* call);

int kfhResampPre(dspm_call_t* call);
int kfhResampFill(const dspm_call_t* call, uint16_t* w, uint8_t work[2]);
void kfhResampHost(dspm_call_t* call, uint32_t* in, uint32_t* out2, uint32_t* out1);

// After a passed correlation (peak index `peak` in the demodulated samples): starts the
// resampling as a child of the FSK receive call.
void kfhDectStartResamp(dspm_call_t* corr, int32_t peak, const kfhTagData_t* result);
void kfhResampDone(dspm_call_t* call);

// The A-field from resampled samples (two a bit) in twelve passes a sample apart from
// `packetOffset + syncPos - 5`: status 1 and the first two words when its R-CRC holds, -1 and the
// words of pass 6 when none does, 100 when nothing could be sliced.
void kfhDecodeDect(const kfhKind_t* kind, const int16_t* samples, int32_t n, int16_t dc, int32_t syncPos, kfhTagData_t* tag);

// A DECT instance's own working values (in its instance's kind area).
struct kfhDectInst_t {
    uint32_t heard[2];      // the last checked identity A-field, not yet heard again
    uint64_t heardAt;       // its pulse's time, ticks
    uint32_t confirmed[2];  // the last identity heard twice (an escape field does not clear it)
    uint64_t tookAt;        // the last pulse it was made from or claimed: its time, ticks
    int32_t tookCf;         // and its centre, kHz
};

// True when the tag's checked identity A-field repeats the one the instance heard on an earlier
// pulse; otherwise the instance remembers it. One field that passed its 16-bit check can still be
// noise; the same 64 bits twice cannot.
bool kfhDectIdentityHeardTwice(class_inst_t* inst, const pdPulse_t* pulse, const kfhTagData_t* tag);

// A DECT slot fills its 1728 kHz channel: the noise-floor edges of a pulse it takes are kept
// within that channel around the pulse's centre (a neighbour's skirts can carry them megahertz away).
void kfhDectChannelEdges(pdPulse_t* pulse);
