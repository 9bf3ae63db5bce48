#pragma once

// Dwell FFT statistics: the statistics block's set-up and end around a dwell, and the turning
// of its records into per-bin levels, duties and activity on the SMC L2 task.

#include <cstdint>

struct halCtx_t;

constexpr uint32_t hals_st_flag_SumMode = 0x100;       // records added without gain normalisation
constexpr uint32_t hals_st_flag_MarkBusy = 0x20000000; // mark the schedule busy at the first active bin
constexpr int HALS_ST_BINS = 256;
constexpr int HALS_ST_MAX_RANGES = 31;

// One bin of the schedule's result array (8 bytes).
struct halsStResult_t {
    int16_t MaxLevel;  // maximum level, 1/128 dB
    int16_t Level;     // average level, 1/128 dB
    uint16_t Duty;     // percent × 256
    uint16_t Spare;    // unused
};

// A monitor of a schedule that wants the statistics block to summarise a bin range.
struct halsStMon_t {
    halsStMon_t* next;  // the schedule's monitor list
    int32_t FirstBin;   // schedule bins
    int32_t LastBin;
    int16_t Level;      // threshold level, 1/128 dB
    uint8_t Width;      // class width value
    uint8_t Slots;      // ranges of dwells not yet ended
    uint16_t Age;       // dwells ended with one of its ranges
    uint16_t MaxAge;    // largest age seen
};

struct halsStRange_t {
    uint8_t FirstBin;   // relative to the dwell, 128 = centre
    uint8_t nBins;
    uint8_t Class;
    halsStMon_t* Mon;   // the monitor that asked for it
    uint32_t DutySum;   // results
    uint32_t SumFFT;
    int32_t MaxLevel;
    uint64_t BinSum;
    uint64_t RecSum;
    uint64_t Average;
    int32_t RefLvl;
};

// The schedule fields the statistics use.
struct halsStSched_t {
    uint64_t FirstTstamp;     // time stamp of the first processed dwell
    int BinsPerDwell;         // usable bins of a dwell
    int LastBin;              // last usable schedule bin
    int32_t LevelOffset;      // schedule level offset, 1/128 dB
    halsStResult_t* Result;   // per schedule bin
    uint8_t* Activity;        // per schedule bin: dwells left before the bin counts as quiet
    uint8_t* Occupancy[3];    // bitmaps: bit b, b / 8, b / 64
    int ActiveBins;
    uint8_t* PeakHist;        // per schedule bin, one bit per dwell
    bool Busy;                // marked busy by a dwell with hals_st_flag_MarkBusy
    halsStMon_t* Monitors;    // monitors asking for bin ranges (automatic gain only)
    int RangeCount;           // ranges set up in dwells not yet accepted
};

// The dwell fields the statistics use.
struct halsStDwell_t {
    uint32_t Flags;
    halsStSched_t* Sched;
    int FirstBin;             // the dwell's first bin within the schedule
    int32_t SaLevel;          // SA level, 1/128 dB
    int32_t CF;               // kHz
    uint64_t Tstamp;
    int32_t nEvents;          // RER events (for the AGC death line)
    uint32_t statNumFFT;      // FFT counter at the dwell's end
    int nRanges;
    halsStRange_t Ranges[HALS_ST_MAX_RANGES];
    uint8_t SpurBin[4];       // SA spur bins (0: none) and their correction bytes
    int8_t SpurLvl[4];
    void* StData;             // the buffer-0 data descriptor
    int32_t WholeLevel;       // out: the whole-dwell level, 1/128 dB
    uint32_t Overruns;        // buffer 0's overruns when the dwell was set up
};

// Calibration: bins used for the noise-floor figure (BinWidth 0 disables it).
struct halsStCal_t {
    uint8_t BinOffset;
    uint8_t BinWidth;
};

// The per-bin figures of one processed dwell (not in sum mode), for the air-quality channel blocks.
struct halsStBins_t {
    const uint64_t* Sum;   // power sum per dwell bin (HALS_ST_BINS), at the dwell's reference
    const uint32_t* Duty;  // FFTs in which the bin was active
    const int32_t* Max;    // maxima; maximum level = Max / 2 - SA, 1/128 dB
    uint32_t SumFFT;       // FFTs of the dwell
    int32_t Ref;           // level = smc2aq_Db64(Sum / SumFFT, 7) - Ref, 1/128 dB
    int32_t SA;            // SA level, 1/128 dB
    int Lo, Hi;            // usable dwell bins [Lo, Hi)
    int FirstBin;          // schedule bin of dwell bin Lo
};

// What the statistics need of the data buffers, the monitoring engine and the random pool;
// given with the dwell processing's creation (dwell.h). Unset pull and collect take the chip
// data buffers (descriptors are hals0bufData_t); the others are skipped when unset.
struct halsStEnv_t {
    // Takes the next piece of a descriptor's host copy: length in bytes, 0 when used up (the
    // second call frees it).
    uint32_t (*pull)(void* descriptor, const uint8_t** out) = nullptr;
    void (*collect)(halCtx_t& hal, halsStDwell_t* dwell, bool keep) = nullptr;  // buffer 0 at the dwell's end
    void (*randomAdd)(const uint8_t* bytes, int n) = nullptr;
    void (*makeBusy)(halsStDwell_t* dwell) = nullptr;  // the dwell whose bins marked its schedule busy
    // A peak found with debug flag 0x08: dwell bin (128 = centre) and five-bin average level, 1/128 dB.
    void (*reportPeak)(halsStDwell_t* dwell, int bin, int16_t level) = nullptr;
    // The dwell's per-bin figures once its results are in (air-quality channel blocks).
    void (*channels)(halsStDwell_t* dwell, const halsStBins_t* bins) = nullptr;
};

// The statistics' part of the dwell processing (dwell.h).
struct halsStState_t {
    halsStEnv_t env;
    halsStCal_t hals_Cal = {8, 16};  // set by the engine's calibration command
    uint8_t debugFlags = 0;  // 0x01 centre bins, 0x02 second noise figure, 0x04 keep spurs, 0x08 report peaks
    int32_t hals1st_Agc[3] = {};    // AGC figures for the dwell scheduler
    int32_t hals1st_Noise[2] = {};  // noise-floor figures, 1/128 dB
};

// The data buffers' pull in the form the hooks take.
uint32_t hals_PullBuffer(void* descriptor, const uint8_t** out);

// The set-up reads the gain stepping of chip layer `hal`; the processing reports to its LED.
void hals0st_Setup(halCtx_t& hal, halsStDwell_t* dwell);
// The end and the processing of a dwell's statistics, on the statistics' state they are given.
void hals0st_End(halCtx_t& hal, halsStState_t& st, halsStDwell_t* dwell, int accept);
int hals1st_Process(halCtx_t& hal, halsStState_t& st, halsStDwell_t* dwell);

// 10·log10(x / 2^64) with `frac` fraction bits; the engine's integer logarithm.
int32_t hals_Db64(uint64_t x, int frac);
