#pragma once
// The radar classifier: finds the pulse trains of 5 GHz radars (short pulses at a constant
// repetition interval, and pairs of long chirped pulses) in the time-domain pulse records of
// each dwell, confirms each candidate train's pulses with two engine programs that look at their
// samples (frequency track and envelope, radar_calls.h), and reports each radar as a device of
// template 33 that lists the channels of the channel map on which radar was seen. SMC L2 task
// only.

#include <cstdint>

#include "sensor/pwa/class/src/class2.h"
#include "sensor/pwa/radar/src/radar_weak.h"
#include "sensor/src/dspm/dspm_main.h"

// Pulse states.
constexpr uint8_t RADAR_PLS_NEW = 0;      // not examined
constexpr uint8_t RADAR_PLS_TRACK = 1;    // waits for the frequency-track test
constexpr uint8_t RADAR_PLS_ENV = 2;      // waits for the envelope test
constexpr uint8_t RADAR_PLS_REJECT = 3;
constexpr uint8_t RADAR_PLS_BUSY = 4;     // a test is under way
constexpr uint8_t RADAR_PLS_CHIRP = 5;
constexpr uint8_t RADAR_PLS_STEADY = 6;
constexpr uint8_t RADAR_PLS_ENVOK = 7;

// A time-domain pulse record of a dwell.
struct radarTd_t {
    uint32_t Tstmp;       // start, ticks from the dwell's start
    int16_t Rssi;         // 1/128 dB
    int16_t Width;        // samples at the dwell's rate
    int16_t RssiValid;    // non-zero: Rssi holds a level
    uint8_t LeadIn;       // quiet samples before the pulse, at most 255
    uint8_t State;        // RADAR_PLS_*
    int32_t Sample;       // first sample of the pulse in the dwell's snapshot (not kept modulo 65,536)
    int16_t FreqLo;       // frequency bounds, 1/65536 of the span from the centre
    int16_t FreqHi;
};

constexpr int RADAR_NCAND = 256;
constexpr int RADAR_NPAIR = 256;
constexpr int RADAR_MAX_TD = 1024;      // time-domain records kept per dwell
constexpr int RADAR_BURST_PLS = 10;

struct radarCand_t {
    radarTd_t* pls;
    int32_t time;    // ticks from the first fed dwell
    int16_t width;
    uint8_t flags;   // RADAR_CAND_*
    uint8_t mark;    // spacing mark
};
constexpr uint8_t RADAR_CAND_TRAIN = 0x01;     // used in a train
constexpr uint8_t RADAR_CAND_CONSUMED = 0x02;  // taken by a burst

struct radarPair_t {
    int16_t cand;     // first candidate
    int32_t diff;     // time to the later candidate, ticks
    int32_t spacing;  // chain spacing (train analysis)
};

// A burst waiting for its tests: the block of an engine-call record (L2_CALLS).
struct radarCtx_t;

struct pwa_dfs_t {
    pwa_dfs_t* next;                      // burst list
    smc0dwell_t* dwell;                   // its dwell (referenced)
    radarTd_t* pls[RADAR_BURST_PLS];      // its last pulses
    int16_t nPls;                         // pulses listed
    int16_t count;                        // pulses of the train (2 for a long-pulse pair)
    int32_t PS;                           // repetition interval, ticks
    int16_t pending;                      // calls in flight
    uint8_t abort;                        // a call was aborted
    uint8_t longPair;                     // a long-pulse pair
    uint8_t submitting;                   // its calls are being queued (completions do not requeue it)
    radarCtx_t* owner;                    // the classifier that made it
};

// What a band's earlier dwells saw of a train too short to decide there: its interval and the
// pulses of it that passed their tests. A radar whose interval is long against the dwell (or
// whose pulses a co-channel access point hides) shows a few pulses per visit of its band.
struct radarHeld_t {
    uint32_t CF;        // the band position: dwell centre, span and decimation
    uint32_t BW;
    uint8_t dec;
    uint8_t chirp;      // its pulses passed as chirps
    int16_t passes;     // pulses that passed, over the visits so far
    int16_t rssi;       // highest level of them
    int32_t PS;         // interval, ticks
    uint32_t dwellNr;   // the last dwell that added to it
    uint64_t at;        // that dwell's start, ticks
};
constexpr int RADAR_NHELD = 16;
constexpr int RADAR_WEAK_SLICES = 576;  // 1.25 MHz slices of 5150-5870 MHz, each with its last weak search

// A train of weak pulses (radar_weak.h) one visit showed, too short to decide alone: a later visit
// (of this band or an overlapping one) that shows one at the same frequency and interval makes it
// a radar.
struct radarWeakHeld_t {
    uint32_t freqKhz;   // centre of its channel
    int16_t count;      // pulses of its train
    int32_t PS;         // interval, ticks
    uint32_t dwellNr;
    uint64_t at;        // the dwell's start, ticks
    bool lookedAgain;   // a later dwell's search covered its frequency
    bool half;          // its search's channels lay half a channel up (radarWeakSpectra)
};

// The per-channel record of a radar instance.
struct radarInstData_t {
    uint64_t lastDet[SMC2CHAN_MAX_CHANNELS];  // last detection per channel of the map, ticks
};

struct smcEngine_t;

struct radarCtx_t {
    classCtx_t* cls = nullptr;  // the classification framework, given at SMC L2's start
    smcEngine_t* engine = nullptr;             // the monitoring engine, given at SMC L2's start
    uint16_t debug = 0;                        // the "smc dfs" flags
    radarTd_t td[8][RADAR_MAX_TD];             // time-domain records per dwell record
    int32_t nTd[8] = {};
    radarCand_t cand[RADAR_NCAND];
    int32_t nCand = 0;
    int32_t boundary = 1;
    radarTd_t* lastLong = nullptr;
    int32_t lastLongTime = 0;
    int32_t nLongPairs = 0;
    radarTd_t* longPair[2] = {};
    int32_t longPairPS = 0;
    int32_t tries = 0;                         // trains submitted in this dwell
    int32_t searches = 0;
    pwa_dfs_t* bursts = nullptr;               // burst list
    uint32_t prevDetNr = 0;                    // dwell number of the previous detection
    smc0dwell_t* dwell = nullptr;              // the dwell being searched
    dspm_blk_t sbBlk[8] = {};                  // each dwell record's snapshot block as the call manager reads it
    radarHeld_t held[RADAR_NHELD] = {};        // trains seen in part, per band
    int32_t nHeld = 0;
    radarTd_t* inBurst[RADAR_MAX_TD] = {};     // pulses of this dwell a burst took
    int32_t nInBurst = 0;
    uint32_t nBursts = 0, nRadar = 0;          // bursts made, bursts decided as radar (diagnostics)
    radarWeakWork_t weak;                      // the weak-pulse search's buffers
    radarWeakHeld_t weakHeld[RADAR_NHELD] = {};
    int32_t nWeakHeld = 0;
    uint64_t weakSliceAt[RADAR_WEAK_SLICES] = {};  // start of the dwell that last searched each slice (0: never)
    bool weakSliceHalf[RADAR_WEAK_SLICES] = {};    // whether that search's channels lay half a channel up
    int64_t weakBudget = 0;                    // samples the weak search may still read (below 0: owed)
    uint64_t weakBudgetAt = 0;                 // start of the dwell it was last topped up at (0: never)
    uint32_t nWeak = 0;                        // dwells searched for weak pulses (diagnostics)
    bool processing = false;                   // the burst list is being worked through
    bool again = false;                        // a completion asked for another pass meanwhile
};

classKind_t radarKind(radarCtx_t* ctx);
radarCtx_t* radarCreate();
void radarDestroy(radarCtx_t* ctx);

// SMC L2's start: the engine whose channel map and debug flags the kind reads.
void radarInit(radarCtx_t& c, classCtx_t& framework, smcEngine_t& engine);
void radarHwInit(radarCtx_t& c);
void radarDwell(radarCtx_t& c, smc0dwell_t* dwell);
void radarEvtFields(const radarCtx_t& c, class_inst_t* inst, class_evtFields_t* fields);
// The same at a given time (ticks).
void radarEvtFieldsAt(const radarCtx_t& c, class_inst_t* inst, class_evtFields_t* fields, uint64_t now);

// Searches the records of a dwell (already in the context's record slot of the dwell) as the
// per-dwell step does; exposed for tests that feed records of their own.
void radarSearch(radarCtx_t& c, smc0dwell_t* dwell, radarTd_t* records, int32_t n);
// Searches the whole snapshot of a dwell over 5250-5350 or 5470-5725 MHz for a train of weak
// pulses (radar_weak.h) when the search is due there: the samples it may read a second are
// bounded (2 Msample), a dwell whose part of those bands waited longest since its last search
// goes first, and one over a train seen once goes at its next visit. The frames are searched from
// the snapshot's start and from half a frame later; the channels lie half a channel up or not by
// turns (each search of a place the other way from its last; as they lay for a train seen once),
// so a radar between two channels of one search lies on a channel of the next. True when it made
// or updated a radar.
bool radarWeakSearch(radarCtx_t& c, smc0dwell_t* dwell);
// Whether one snapshot's weak train is a radar by itself: twelve or more pulses on at least three
// fifths of its interval's positions, or nine or more on half of them whose values stand 20 over
// what noise's would, or four or more on half of them that are all strong (RADAR_WEAK_STRONG);
// noise lines up none of these.
bool radarWeakAlone(const radarWeakTrain_t& train);
// Whether train a says more than train b: it decides alone and b does not, or else it holds more
// pulses, or as many of higher value.
bool radarWeakBetter(const radarWeakTrain_t& a, const radarWeakTrain_t& b);
// What one dwell's weak train adds (its channels half a channel up with `half`): a radar when it
// decides alone, or, for one of eight or more pulses on half its positions, when another visit
// within 10 s showed one at the same frequency (within 1.9 MHz) and interval (within 2 us).
bool radarWeakJoin(radarCtx_t& c, smc0dwell_t* dwell, const radarWeakTrain_t& train, bool half);
// Works through the burst list (submits tests, decides what is done).
void radarProcessBursts(radarCtx_t& c);
// A burst whose test calls are all back goes on the list again (and the list is worked).
void radarBurstBack(pwa_dfs_t* burst);
// Whether a chirped pulse's track reaches into the band a dwell position covers, not only its
// edge zone (the outer fifth of each half), where a carrier swept past the receiver's band edge
// shows.
bool radarChirpInBand(const radarTd_t* p);
// Whether a pulse that passed as steady or by its envelope counts for a train of the dwell: not one
// wholly in the edge zone of a dwell whose monitor moves its positions by fine offsets (a short
// pulse's frequency from its samples, radarPulseFreq).
bool radarSteadyCounts(const smc0dwell_t* d, const radarTd_t* p);
// Decides a burst whose tests are all done: true when it is radar (the instance is made or
// updated).
bool radarDecide(pwa_dfs_t* burst);
// Whether a frequency range (kHz) lies in a DFS band.
bool radarDfsBand(uint32_t lo, uint32_t hi);
