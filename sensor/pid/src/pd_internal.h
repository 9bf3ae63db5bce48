#pragma once
// Inside the pulse detector: its context, the receiver-event view it reads, logging and checks,
// and the stage operations the entry point runs in order.

#include <cstdint>

#include "sensor/pid/src/hals1_pd.h"

// The detector's context: environment, working store and dump state.
struct pdCtx_t {
    pdEnv_t env;
    pdIntrData_t* S;
    const pdDwell_t* d;        // dwell being processed
    halsRerDwell_t rer;        // the receiver-event queries' view of it
    // Dump state.
    bool armed;
    pdDwell_t armedDwell;      // copy of the armed dwell (its events are dropped when it is freed)
    uint32_t dumpWords[PD_SLOTS * 4];  // every chip record of the dwell, as read
    int32_t dumpCount;
    int32_t fileNo;            // next pdRaw number
    bool invertedReported;     // the inverted-edge report is made once per run
    uint32_t overflows;        // dwells released unread for holding too many records
};

// The receiver events as the detector reads them. The event table carries the receiver's
// gain level, its signal level, its receiver-state bits (the 802.11 detectors) and a gain-change
// mark; the noise level is the dwell's.
constexpr uint8_t PD_RER_DET_ANY = 0x0F;
constexpr uint8_t PD_RER_DET_TYPE = 0x02;   // detection type 1 (else 2)
constexpr uint8_t PD_RER_DET_UPPER = 0x04;  // upper 20 MHz half
constexpr uint8_t PD_RER_DET_LOWER = 0x08;  // lower 20 MHz half

inline int16_t pdRerRef(const halsRerEvent_t& e) { return e.Gain == PD_LEVEL_NONE ? int16_t(0) : e.Gain; }
inline int16_t pdRerLevel(const halsRerEvent_t& e) { return e.A; }
inline int16_t pdRerNoise(const pdDwell_t* d, const halsRerEvent_t& e) {
    return static_cast<int16_t>(d->NoiseLvl + pdRerRef(e));
}
inline uint8_t pdRerDet(const halsRerEvent_t& e) { return e.State & PD_RER_DET_ANY; }
inline bool pdRerValid(const halsRerEvent_t& e) { return (e.Flags & hals1rer_flag_RxValid_A) != 0; }
inline bool pdRerEvent(const halsRerEvent_t& e) { return (e.Flags & hals1rer_flag_GainChanged) != 0; }

// The event in force at a time from the dwell start (null when the dwell has none).
const halsRerEvent_t* pdRerAt(pdCtx_t* ctx, int32_t t);
// Ticks in [t0, t1] without receive-valid; `changed` when the ends lie in different segments.
int32_t pdRerBlind(pdCtx_t* ctx, int32_t t0, int32_t t1, int* changed);

// Level of a dwell's overflow line: the first of a run is said, the rest (routine on a busy band)
// only with the records' level on.
int pdOverflowLevel(pdCtx_t* ctx);
void pdLog(pdCtx_t* ctx, int level, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
bool pdLogOn(pdCtx_t* ctx, int level);
[[noreturn]] void pdFatal(pdCtx_t* ctx, int line, const char* text);

#define PD_ASSERT(ctx, cond)                    \
    do {                                        \
        if (!(cond))                            \
            pdFatal(ctx, __LINE__, #cond);      \
    } while (0)
// The same with the check's text as the daemon's reports have always named it.
#define PD_CHECK(ctx, cond, text)               \
    do {                                        \
        if (!(cond))                            \
            pdFatal(ctx, __LINE__, text);       \
    } while (0)

// Rounded integer helpers.
inline int64_t pdRoundDiv(int64_t n, int64_t d) {  // half away from zero, d > 0
    return n >= 0 ? (n + d / 2) / d : -((-n + d / 2) / d);
}
inline int16_t pdWeigh(int32_t a, int32_t b, int32_t w) {  // a × w/256 + b × (256 - w)/256
    return static_cast<int16_t>(pdRoundDiv(int64_t(a) * w + int64_t(b) * (256 - w), 256));
}
inline int32_t pdDur(const pdRawPulse_t* p) { return p->timeEnd - p->timeStart; }

// Merge engine (energies, comparators, passes, lists).
struct pdRes_t {
    int r1 = 0;
    int r2 = 0;
};
void pdEnergyAdd(const pdRawPulse_t* a, const pdRawPulse_t* b, pdRawPulse_t* out);
void pdChirpEnergyAdd(const pdChirp_t* a, const pdChirp_t* b, pdChirp_t* out);
void pdSumEnergy(pdRawPulse_t* const* list, int n, int16_t* refLvl, uint64_t* energy);
int32_t pdBinTol(int32_t wA, int32_t wB, int32_t cap);
bool pdBandsOverlap(int32_t l1, int32_t r1, int32_t l2, int32_t r2);
void pdMergeTestAdj(pdCtx_t* ctx, const pdRawPulse_t* a, const pdRawPulse_t* b, pdRawPulse_t* out, bool apply,
                    pdRes_t* res, int32_t blind, int mode, int variant, bool alt, int16_t level);
void pdMergeTestSeq(pdCtx_t* ctx, const pdRawPulse_t* a, const pdRawPulse_t* b, pdRawPulse_t* out, bool apply,
                    pdRes_t* res, int32_t blind, int mode, int variant, bool alt, int16_t level);
void pdMergeTestGap(pdCtx_t* ctx, const pdRawPulse_t* a, const pdRawPulse_t* b, pdRawPulse_t* out, bool apply,
                    pdRes_t* res, int32_t blind, int mode, int variant, bool alt, int16_t level);
void pdMergeTest(pdCtx_t* ctx, const pdRawPulse_t* a, const pdRawPulse_t* b, pdRawPulse_t* out, bool apply,
                 pdRes_t* res, int32_t blind, int mode, int variant, bool alt, int16_t level);
// A narrow sender standing well over a wide one beside or around it: never merged with it.
bool pdApart(const pdRawPulse_t* A, const pdRawPulse_t* B);
// A pulse reaching out of a known continuous sender's band [lo, hi] (1/128 bins) by more than a
// quarter of the band's width: another transmission overlapping the sender (an access point's
// frame beside a video sender), never a piece of it, so no collapse into the sender takes it.
bool pdReachesOut(const pdRawPulse_t* p, int32_t lo, int32_t hi);
void pdMergePass(pdCtx_t* ctx, int pass, int lookAhead, bool apply, int16_t level);

// Sorts are stable; the store's last scratch list is their work area.
void pdSortByTime(pdCtx_t* ctx, pdRawPulse_t** list, int n);
void pdSortByFreq(pdCtx_t* ctx, pdRawPulse_t** list, int n);
void pdSortByPower(pdCtx_t* ctx, pdRawPulse_t** list, int n);
void pdSortChirps(pdCtx_t* ctx);
void pdListRemoveAt(pdRawPulse_t** list, int* n, int at);
int pdListCompact(pdRawPulse_t** list, int n);
int pdListFindId(pdRawPulse_t* const* list, int n, uint16_t id);
int pdFindPulseIndex(pdCtx_t* ctx, pdRawPulse_t* const* list, int n, const pdRawPulse_t* pulse);

// Per-dwell tolerances from the rate byte, the decimation and the FBB list.
void pdSetTolerances(pdIntrData_t* S, uint8_t rateByte, uint8_t decRate);

// Stages (Parts in the order pdProcess runs them).
// Extraction: 1 when the dwell is whacked (inverted edges), -1 when the records overflow the store.
int pdExtract(pdCtx_t* ctx, pdDwell_t* dwell);
void pdSpurRemoval(pdCtx_t* ctx);
void pdFbbCollapse(pdCtx_t* ctx);
void pdLongBurst(pdCtx_t* ctx);
void pdChirpDetect(pdCtx_t* ctx);
void pdChirpValidate(pdCtx_t* ctx);
void pdCwDetect(pdCtx_t* ctx);
bool pdPass5Wanted(pdCtx_t* ctx);
void pdDominantBand(pdCtx_t* ctx);
// Occupancy collapse of the fixed band; false when the dwell goes to start-continuation instead.
bool pdFbbOccupancy(pdCtx_t* ctx);
// The members of a known fixed-band transmitter as one pulse in the first member's record: noise
// edges by the band mode from the measured edges, the given peak edges, the members' energy
// and highest peak, kind 2.
void pdCollapse(const pdFbb_t& E, int mode, int32_t nfL, int32_t nfR, int16_t pkL, int16_t pkR, pdRawPulse_t* const* members, int n);
void pdStartContinuation(pdCtx_t* ctx);
void pdFbbType1(pdCtx_t* ctx);

// The pdRaw dump file.
int pdDumpWrite(pdCtx_t* ctx, const char* path);
