#pragma once
// The host's tests of a dwell's level records before the jammer spends an engine call on it:
// energy through the whole dwell, rising again and again, evenly and at a regular period; and
// the burst finder that picks the bursts the engine measures.

#include <cstdint>

#include "sensor/pwa/jam/src/jam.h"

struct smc0dwell_t;

// Result bits.
constexpr uint16_t JAM_T1 = 0x01;  // RSSI records through the dwell
constexpr uint16_t JAM_T2 = 0x02;  // from its start
constexpr uint16_t JAM_T3 = 0x04;  // to its end
constexpr uint16_t JAM_T4 = 0x08;  // rises spread evenly
constexpr uint16_t JAM_T5 = 0x10;  // rises at a regular period
constexpr uint16_t JAM_FAST = 0x20;  // the longest interval between rises is below 1 ms

// The records of a dwell as the tests read them.
struct jamRecs_t {
    const jamRec_t* all;     // every record, in sample order
    int32_t nAll;
    const int32_t* rssi;     // indexes of the RSSI records in `all`
    int32_t nRssi;
    int32_t T;               // the dwell's samples (the last record's index)
    int32_t u;               // samples per microsecond
    int32_t decimation;
    bool busy;               // the pulse detector found the span busy wideband
};

// Builds a dwell's records from its receiver events: an RSSI record every JAM_RSSI_EVERY
// samples with the level then, and each level event. Returns false when it has none.
bool jamRecords(const smc0dwell_t* dwell, jamCtx_t& ctx);
jamRecs_t jamRecsOf(const smc0dwell_t* dwell, const jamCtx_t& ctx);

uint16_t jamPreTests(const jamRecs_t& r, int16_t* meanLevel);

// Up to maxBursts bursts: their starts relative to the window start, lengths, the window.
struct jamBursts_t {
    int32_t n = 0;
    int32_t windowStart = 0;   // sample index (full width)
    int32_t windowLength = 0;
    int32_t maxLength = 0;
    int32_t start[JAM_MAX_BURSTS] = {};
    int32_t length[JAM_MAX_BURSTS] = {};
};
jamBursts_t jamBursts(const jamRecs_t& r, int maxBursts);

// Histogram of n values (sorted ascending) into at most maxBins (<= 101) bins of stepQ31 of
// [lo, hi] (by default the first and last value); bins' upper edges and counts. Returns 1, or -1
// when the bins have no width.
int jamHist(const int32_t* sorted, int32_t n, int32_t* edges, int32_t* counts, int32_t* bins, int32_t stepQ31,
            int32_t lo = INT32_MIN, int32_t hi = INT32_MIN, int32_t maxBins = 101);
