#pragma once
// The swept-jammer classifier: a carrier that sweeps across the dwell again and again in short
// bursts. Per dwell it screens the receiver's level records (jam_pre.h), has the engine measure
// the frequency course of up to 16 bursts (program 13, jam_calls.h) and brings one instance of
// template 19 per 200 MHz region up after enough passing dwells. SMC L2 task only.

#include <cstdint>

#include "sensor/pwa/class/src/class2.h"
#include "sensor/src/dspm/dspm_main.h"

constexpr int32_t JAM_TMPL = 19;
constexpr int JAM_MAX_BURSTS = 16;
constexpr int32_t JAM_MAX_RSSI = 8192;   // RSSI records of a dwell
constexpr int32_t JAM_RSSI_EVERY = 128;  // samples between the receiver's RSSI records
constexpr int JAM_PHANTOMS = 8;          // phantom pulses waiting for their dwell's release

// One record of a dwell's level records: a periodic RSSI record (Rssi set) or a level event.
struct jamRec_t {
    int32_t idx;    // sample index from the dwell's start (not kept modulo 65,536)
    int16_t level;  // receiver A's level, 1/128 dB
    uint8_t rssi;   // 1: a periodic RSSI record
};

// The jammer's own values in an instance.
struct jamInstData_t {
    uint32_t accPower;   // summed power while pending
    uint16_t nDwWith;    // dwells whose detector call passed
    uint64_t excused;    // failures in dwells touching a waveform or video transmitter
    uint16_t nSwept = 0; // of nDwWith, dwells passed on their samples by the sweep detector
    uint64_t sweptUs = 0; // start of the last dwell passed on its samples (0: none)
    bool ranged = false;  // a phantom pulse has given it a range
    double sweepHzPerS = 0;  // rate of its last pass on the samples (signed; 0: none)
    uint16_t unsure = 0;     // sample searches missed where the stretches could not hold a pass
                             // (while pending; while up, since its last pass)
    uint16_t unjudged = 0;   // while pending: dwells over it left unsearched (a call under way, or
                             // the search shed before it ran)
};

// A pending jammer waits for its passes, and an up one for its next pass, at most this many
// dwells more whose stretches could not hold its pass.
constexpr uint16_t JAM_UNSURE_MAX = 20;

// A pending jammer waits at most this many dwells more for dwells over it left unsearched.
constexpr uint16_t JAM_UNJUDGED_MAX = 20;

// A jammer last seen on its samples stays up this long after that pass whatever its failures: a
// slow sweep's pass lies in only some of the stretches searched.
constexpr uint64_t JAM_SWEPT_HOLD_US = 2000000;

struct smcEngine_t;
struct dspmCtx_t;

struct jamCtx_t {
    classCtx_t* cls = nullptr;  // the classification framework, given at SMC L2's start
    bool outstanding = false;   // a detector call is under way
    uint32_t failures = 0;      // detector failures since the last count against an instance
    jamRec_t all[2 * JAM_MAX_RSSI];  // the dwell's records, in sample order
    int32_t nAll = 0;
    int32_t rssiIdx[JAM_MAX_RSSI];   // indexes of the RSSI records in `all`
    int32_t nRssi = 0;
    const smc0dwell_t* recsOf = nullptr;  // the dwell the records belong to
    uint32_t recsNr = 0;
    dspm_blk_t sbBlk[8] = {};
    // Pulses that stand for an up jammer in its dwells (free while Xmit is null), so that what
    // reads a dwell's pulses at its release sees the jammer there.
    pdPulse_t phantom[JAM_PHANTOMS] = {};
    uint32_t passes = 0, fails = 0;       // detector verdicts (diagnostics)
    uint32_t sweepPasses = 0, sweepFails = 0;  // sweep detector verdicts (diagnostics)
    bool sweepTested = false;     // a sweep call has been queued
    uint64_t lastSweepUs = 0;     // start of the dwell it was queued for
    smcEngine_t* engine = nullptr;  // the monitoring engine (jamInit)
    dspmCtx_t* dspm = nullptr;    // the engine's call manager (jamInit)
};

// Away from any jammer's dwells, one dwell's samples in this long are searched for a sweep.
constexpr uint64_t JAM_SWEEP_EVERY_US = 50000;

classKind_t jamKind(jamCtx_t* ctx);
jamCtx_t* jamCreate();
void jamDestroy(jamCtx_t* ctx);

void jamInit(jamCtx_t& c, classCtx_t& framework, smcEngine_t& engine);
void jamDwell(jamCtx_t& c, smc0dwell_t* dwell);
// The first jammer instance within 200 MHz of the dwell's centre, or null.
class_inst_t* jamFind(const classCtx_t& framework, const smc0dwell_t* dwell);
bool jamPreScreen(jamCtx_t& c, const smc0dwell_t* dwell);
// Queues the detector call; false when nothing was queued.
bool jamQueue(jamCtx_t& c, smc0dwell_t* dwell, class_inst_t* inst, int16_t power);
void jamDetectDone(dspm_call_t* call);
// [lbe, rbe] and the instance's range meet: one holds the other or they share more than half.
bool jamOverlap(const class_inst_t* inst, uint32_t lbe, uint32_t rbe);
void jamUpdate(class_inst_t* inst, int16_t power, const smc0dwell_t* dwell);
// Whether the dwell touches a waveform or video transmitter's edge.
bool jamTouchesGc(const classCtx_t& framework, const smc0dwell_t* dwell);

// Fills a free phantom pulse for the instance in the dwell (none free: logged, nothing else).
void jamPhantomAdd(jamCtx_t& c, class_inst_t* inst, smc0dwell_t* dwell);
// At the dwell's final release: a phantom pulse of the dwell whose jammer is still up goes in
// front of the dwell's pulses (the jammer's first one makes it due for an update, which carries
// the range the pulse gives it); every phantom pulse of the dwell is freed.
void jamPhantomInsert(jamCtx_t& c, smc0dwell_t* dwell);

// The detector's verdict on a call's bursts (exposed for tests): the good bursts of nb.
struct jamBlock_t {
    int32_t freq;     // phase turn per sample, pi = 32768
    uint32_t power;   // summed power >> 8
    int32_t m1;       // first moment of the phase turns
    uint32_t m2;      // second moment
};
struct jamBurstVerdict_t {
    bool good;
    int32_t kept, sl, slTh, var, ratio, range;
};
jamBurstVerdict_t jamBurstCheck(const jamBlock_t* blocks, int32_t n, int32_t blockSize, int32_t decimation);
// Queues the sweep detector on a stretch of the dwell's samples (inst may be null: a passing
// dwell then starts one); false when nothing was queued.
bool jamSweepQueue(jamCtx_t& c, smc0dwell_t* dwell, class_inst_t* inst, int16_t power);
void jamSweepDone(dspm_call_t* call);
// Whether a pending jammer's passes may bring it up: six from its level records, or passes in
// dwells of more than one centre (a swept carrier reaches beyond one dwell; a chirped radar pulse,
// a linear sweep as well, stays on its channel).
bool jamPassesSuffice(const class_inst_t* inst);
// Whether a sample search of the dwell that found no sweep tells against the pending jammer: it
// does unless its last pass gave a rate at which the sweep, across the range it was seen over (the
// dwell's band at least), may come round too seldom for each stretch searched to hold a pass.
bool jamMissCounts(const class_inst_t* inst, const smc0dwell_t* dwell);
// A sample search of the dwell over the pending or up jammer found no sweep: one of its failures,
// unless the miss does not count (then it waits, at most JAM_UNSURE_MAX such misses in a row).
void jamSweepMissed(jamCtx_t& c, class_inst_t* inst, const smc0dwell_t* dwell);

// Passing detector calls of a jammer instance (template 19), 0 for any other.
int jamConfirmations(const class_inst_t* inst);
// Whether nb evaluated bursts with `good` of them pass (the GC rule aside).
bool jamDwellPasses(int32_t nb, int32_t good);
