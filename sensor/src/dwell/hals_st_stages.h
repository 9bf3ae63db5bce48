#pragma once

// The stages of a dwell's FFT statistics, in the order hals1st_Process runs them: the records
// decoded and added up at one gain reference, the levels' reference and the AGC figures, the
// spurs, the noise floor, and the results. Each stage works only on what it is given and
// returns its figures; the chip, the schedule's hooks and the fatal path stay in the caller.

#include "sensor/src/dsp/dspldb.h"
#include "sensor/src/dwell/hals_st.h"

#include <cstddef>
#include <cstdint>

// One record of the statistics block as it stands in the host copy.
struct halsStRecord_t {
    uint32_t Header;                          // the record's first word
    int32_t A;                                // receiver level A, 1/4 dB
    int32_t B;                                // gain level B, 1/4 dB
    uint32_t nFFT;                            // FFTs in the record
    uint32_t Duty[HALS_ST_BINS];              // FFTs in which the bin was active
    uint64_t Ave[HALS_ST_BINS];               // power sum of the bin
    int32_t Max[HALS_ST_BINS];                // maximum, 1/2 dB
    uint32_t RangeDuty[HALS_ST_MAX_RANGES];   // per range: FFTs active
    uint64_t RangeAve[HALS_ST_MAX_RANGES];    // per range: power sum
};

// Words of one record with nRanges ranges.
constexpr size_t hals1st_RecordWords(int nRanges) { return 466 + 2 * static_cast<size_t>(nRanges); }

// Decodes one record of hals1st_RecordWords(nRanges) words; returns the check it failed, or
// nullptr.
const char* hals1st_DecodeRecord(const uint32_t* words, int nRanges, halsStRecord_t* out);

// How a record joins sums kept at one gain reference: a record at a higher gain than the
// reference is scaled down by Rec; at a lower gain the sums are scaled down by Acc and the
// reference moves to the record's gain, Shift lower (1/128 dB).
struct halsStGainStep_t {
    smc2aq_lin_t Rec;  // factor for the record
    smc2aq_lin_t Acc;  // factor for the sums so far
    int32_t RefB;      // the reference afterwards
    int32_t Shift;     // how far the reference moved, 1/128 dB (0 or negative)
};
halsStGainStep_t hals1st_GainStep(bool first, int32_t refB, int32_t B);

// A dwell's records added up.
struct halsStSums_t {
    uint64_t Sum[HALS_ST_BINS];              // power sum per bin, at the reference gain (sum mode: as read)
    int32_t Max[HALS_ST_BINS];               // maximum per bin, 1/256 dB (INT32_MIN: no record)
    uint32_t Duty[HALS_ST_BINS];             // FFTs in which the bin was active
    uint64_t RangeSum[HALS_ST_MAX_RANGES];   // per range, as the bins
    uint32_t RangeDuty[HALS_ST_MAX_RANGES];
    uint32_t SumFFT;                         // FFTs of all records
    int32_t A;                               // the last record's receiver level A
    int32_t B;                               // the last record's gain level B
    int32_t RefB;                            // the gain reference of Sum
    int32_t Shift;                           // how far the reference moved down, 1/128 dB
    uint64_t MaxAve;                         // the largest bin sum of one record (not in sum mode)
    uint8_t Seed[2];                         // the random pool's bytes from the first record
    int nRecords;
};

// Decodes and adds up a dwell's records; returns the check they failed, or nullptr.
const char* hals1st_Sum(const uint32_t* words, size_t nWords, int nRanges, bool sumMode, halsStSums_t* out);

// The level reference and the AGC figures. Unless the centre bins are kept (debug flag 0x01),
// the three centre bins are interpolated over.
struct halsStLevels_t {
    int32_t Agc[3];  // AGC figures for the dwell scheduler
    int32_t Ref;     // level = smc2aq_Db64(Sum / SumFFT, 7) - Ref, 1/128 dB
};
halsStLevels_t hals1st_Levels(halsStSums_t* sums, int32_t saLevel, bool sumMode, bool keepCentre);

// The spurs the SA programmed: a spur's bins are interpolated over in the maxima when the spur
// reaches their maxima, and in the sums when it accounts for their power. Returns bit i for a
// spur i taken out of the maxima, bit 4 + i out of the sums.
int hals1st_Spurs(halsStSums_t* sums, const uint8_t spurBin[4], const int8_t spurLvl[4], int32_t saLevel, int32_t ref,
                  bool sumMode);

// Noise-floor figures: the strongest three bins around the loudest in the calibration's bins
// above the centre, and (second) as many below it. The calibration must hold an offset of 3..63
// and a width under 64 (hals1st_CalValid).
struct halsStNoise_t {
    int32_t Noise[2];  // 1/128 dB
};
bool hals1st_CalValid(const halsStCal_t& cal);
halsStNoise_t hals1st_NoiseFloor(const halsStSums_t& sums, const halsStCal_t& cal, int32_t ref, bool second);

// Per-bin results of the dwell's usable bins in the schedule: levels, maxima and duties, the
// activity countdown and its bitmaps, peaks. The first bin to turn active in a dwell with
// hals_st_flag_MarkBusy marks the schedule busy and calls makeBusy (when set). Returns whether
// it did.
// With reportPeak set, each new peak is handed over with its dwell bin and five-bin average level.
bool hals1st_BinResults(halsStDwell_t* dwell, const halsStSums_t& sums, int32_t ref, void (*makeBusy)(halsStDwell_t*),
                        void (*reportPeak)(halsStDwell_t*, int bin, int16_t level) = nullptr);

// The dwell's ranges' results.
void hals1st_RangeResults(halsStDwell_t* dwell, const halsStSums_t& sums, int32_t ref);

// The whole-dwell level (1/128 dB): the nine centre bins and the outermost bins left out.
int32_t hals1st_WholeLevel(const halsStSums_t& sums, int32_t ref);

// The activity figure of the dwell: the busiest bin's duty, 1/256 of the FFTs, odd.
uint32_t hals1st_Activity(const halsStSums_t& sums);

// The level of an average power sum / count, 1/128 dB, with 16 fraction bits kept.
int32_t hals1st_AverageDb(uint64_t sum, uint64_t count);
