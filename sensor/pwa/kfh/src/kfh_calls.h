#pragma once
// FSK packet analysis: the chain of engine calls each listed pulse goes through (FSK receive,
// then one correlation per sync reference), the completions that decode the packet on the host
// and leave result tags, and the engine programs themselves as host routines behind the call
// manager's program table.

#include <cstdint>

#include "sensor/pwa/kfh/src/kfh_kind.h"
#include "sensor/src/dspm/dspm_main.h"
#include "sensor/src/smc/smc2_plist.h"

struct dspm_call_t;
struct class_inst_t;
struct classCtx_t;

// Program numbers of the call manager's table.
constexpr uint8_t KFH_PROG_FSKRX = 1;
constexpr uint8_t KFH_PROG_CORR = 2;

// Installs the programs in the call manager's table.
void kfhCallsInit(dspmCtx_t& m);
// Starts the analysis of a listed pulse: 1 when its receive call is under way (its correlations
// follow when it is done), else -1 (the pulse has then left the list, or its call was cancelled).
int kfhStartCalls(smc2plistHdr_t* list, smc2plistEnt_t* entry, pdPulse_t* pulse);
// The instance whose reference alone a pulse of a kind with several references is correlated
// with: the one nearest the pulse on its period grid (by its last pulse) when it is near enough
// and has chosen a reference; an up instance within the tolerance goes before pending ones.
const class_inst_t* kfhNearestOnGrid(const classCtx_t& framework, const kfhKind_t* kind, const pdPulse_t* pulse);
// The priority of a pulse's calls when `chosen` (an instance near it on its period grid) chose the
// reference: the kind's default for a pending instance, else from the age since its last pulse.
uint8_t kfhTrackPri(const kfhKind_t* kind, const class_inst_t* chosen, uint64_t tstmp);

void fskRx1Done(dspm_call_t* call);
void kfhCorrDone(dspm_call_t* call);

// Parameters of the FSK receive program in a call's Param words.
struct kfhFskRxParams_t {
    uint64_t start;     // the window's absolute start, ticks
    int32_t offset;     // pulse centre minus dwell centre, kHz
    uint32_t rate;      // sample rate, kHz
    uint32_t dec;       // decimation
    int32_t lvl1, lvl2; // gain levels, dB
    uint32_t g1, g2, g3, g4;
    uint32_t chanKhz;   // the channel's width after decimation, kHz; 0: the whole decimated band
    // Set by the pre hook.
    uint32_t taps;
    int32_t f;          // demodulated samples
    int32_t k1;         // log2 of G2's power of two, minus one
    int32_t mant;       // Q14 mantissa of G2
    uint32_t gain;      // linear gain of G3 + G4
    int32_t e;
    dspm_blk_t samples; // the dwell's sample buffer (input), read in place
    // The correlations to start once the samples are demodulated.
    const int16_t* refs[KFH_MAXREF];
    int32_t refIdx[KFH_MAXREF];
    int32_t nRefs;
    uint32_t chosenBy;  // the instance that chose the reference, else 0
};
// Parameters of the correlation program.
struct kfhCorrParams_t {
    const int16_t* ref;
    uint32_t refLen;
    int32_t refIndex;
    uint32_t mode;      // input samples per reference sample
    uint32_t searchLen;
    uint32_t searchStart;
    int32_t norm;       // the reference's norm (Q15), set by the pre hook
    uint32_t k;         // floor(log2 refLen) + 1
    int32_t late;       // the window's start after the pulse's, ticks
};
kfhFskRxParams_t* kfhFskRxParams(dspm_call_t* call);
kfhCorrParams_t* kfhCorrParams(dspm_call_t* call);

// Pre hooks (0 accepts; negative refuses) and the parameter blocks they commit.
int kfhFskRxPre(dspm_call_t* call);
int kfhCorrPre(dspm_call_t* call);
// Fills the program's parameter block; returns the words written.
int kfhFskRxFill(const dspm_call_t* call, uint16_t* w, uint8_t work[2]);
int kfhCorrFill(const dspm_call_t* call, uint16_t* w, uint8_t work[2]);
// The discriminator's word of a phase step y / x: clip16(lround(atan2(y, x) / pi * 32767)), the
// same for every pair, with the library's arctangent only where the rounding is close.
int16_t kfhPhaseWord(double y, double x);
// The NCO word of an offset (kHz) at a sample rate (kHz).
int16_t kfhNcoWord(int32_t offsetKhz, uint32_t rateKhz);
// The discriminator over `n` I/Q words (I low, Q high) as program 1's output 1 holds it: n - 1
// phase steps into `out`; returns their DC estimate, each step weighted by its power.
int16_t kfhDiscriminate(const uint32_t* iq, int32_t n, int16_t* out);

// The programs (host routines): input, output 2, output 1 as the call manager hands them over.
// Output 2 holds the decimated band before a kind's channel narrows it (output 1).
void kfhFskRxHost(dspm_call_t* call, uint32_t* in, uint32_t* out2, uint32_t* out1);
void kfhCorrHost(dspm_call_t* call, uint32_t* in, uint32_t* out2, uint32_t* out1);

struct kfhKind_t;
struct kfhTagData_t;
// Bluetooth: slices the access code after a correlation peak in six passes a sample apart;
// the fewest bit errors go to the tag's status with that pass's bits and code.
void kfhDecodeBt(const kfhKind_t* kind, const int16_t* samples, int32_t n, int16_t dc, int32_t peak, kfhTagData_t* tag);
// A game controller's packet: the fewest errors of a Bluetooth access code found where the
// Bluetooth kind `bt` would look for one go to the tag's status (with its bits and code); a
// controller's packet holds none.
void kfhDecodeXbox(const kfhKind_t* bt, const int16_t* samples, int32_t n, int16_t dc, kfhTagData_t* tag);

// A tag of this classifier on the pulse, referring to a call (or none); null when the pool is
// empty.
smc2plistTag_t* kfhAddTag(const smc2plistHdr_t* list, pdPulse_t* p, uint32_t key, uint32_t tmpl, dspm_call_t* call);
// The outstanding-call tag of `key` that refers to the call: its reference cleared, deleted.
void kfhDropCallTag(pdPulse_t* p, uint32_t key, dspm_call_t* call);

// Decimation filter of a rate (1..10, 20): taps and coefficients (Q15).
const int16_t* kfhDecTable(uint32_t dec, uint32_t* taps);
