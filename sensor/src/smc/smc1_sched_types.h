#pragma once
// Monitor schedules, their flags and the calls the scheduler makes into the rest of the
// engine.
// Types only: the engine record (smc_engine.h) holds these without the part's functions.

#include <cstdint>

#include "sensor/src/blocks/hals0_blocks.h"
#include "sensor/src/dwell/hals_st.h"
#include "sensor/src/smc/smc1_reg_types.h"

struct smcEngine_t;

// Schedule flags; the low 24 bits are copied into each dwell. Stats, SB, SB_FFT, RER, PD and
// TDPD come from the chip blocks' header.
constexpr uint32_t smc1sched_flag_Random = 0x01;
constexpr uint32_t smc1sched_flag_Fixed = 0x02;
constexpr uint32_t smc1sched_flag_Immediate = 0x80;
constexpr uint32_t smc1sched_flag_Long = 0x100;
constexpr uint32_t smc1sched_flag_Class = 0x200;
constexpr uint32_t smc1sched_flag_Demand = 0x400;
// Each sweep starts at a random delay of at least a mains cycle while the positions keep their
// order (Random also shuffles them): a sweep period of whole mains cycles would otherwise see a
// mains-driven emitter in the same phase at every position, sweep after sweep.
constexpr uint32_t smc1sched_flag_Spread = 0x1000;
// Dwell-only flags.
constexpr uint32_t smc1dwell_flag_Released = 0x01000000;  // final release has run
constexpr uint32_t smc1dwell_flag_TestCap = 0x04000000;   // test-capture mark
constexpr uint32_t smc1dwell_flag_Demanded = 0x08000000;  // frequency preset, no accounting
constexpr uint32_t smc1dwell_flag_RerThresh = smc1dwell_flag_TRIG;  // RER threshold level set
constexpr uint32_t smc1dwell_flag_Short = 0x20000000;     // ran with the short dwell time
constexpr uint32_t smc1dwell_flag_Last = 0x40000000;      // last position of the sweep
constexpr uint32_t smc1dwell_flag_First = 0x80000000;     // first position of the sweep

constexpr int16_t SMC_LEVEL_NOT_SET = -32768;
constexpr int SMC1SCHED_MARGIN = 144;   // bins of margin on each side of the per-bin arrays
constexpr int SMC1SCHED_HIST = 16;      // busy history entries
constexpr uint32_t SMC1SCHED_MAX_CF1 = 512;
constexpr uint32_t SMC1SCHED_MAX_CF2 = 48;

struct smc2eod_t;    // end-of-dwell callback record (SMC L2)
struct smc0dwell_t;

struct smc1sched_t {
    smc1sched_t* next;                   // active or cancelled list (scheduler)
    smc1sched_t* sch;                    // owner of the end-of-dwell list serving this schedule
    void (*Release)(smcEngine_t& engine, smc1sched_t* sch);  // called once cancelled and unreferenced
    smc1reg_t* radio;                    // radio used
    uint32_t Flags;                      // smc1sched_flag_*
    uint32_t LBE;                        // kHz: requested band in, covered band after admission
    uint32_t RBE;
    uint32_t Resolution;                 // kHz spacing of fine offsets; 0 = none
    uint8_t DecRate;                     // 1..8
    uint8_t Window;                      // FFT window index
    uint8_t Bps;                         // bits per sample
    uint8_t Bps2;                        // bits per sample of a second receiver, 0 = none
    uint8_t Antenna;                     // bit 7: rotate over the radio's antennas
    uint32_t DwellTime;                  // ticks
    uint32_t ShortDwellTime;             // ticks
    uint32_t MaxSweep;                   // us in; per-position slack in ticks after admission
    uint32_t MinSweep;                   // us in; minimum per-position period in ticks after admission
    int16_t RefLevel;                    // 1/128 dB, SMC_LEVEL_NOT_SET = none
    int16_t ManGain;                     // manual gain level, 1/128 dB
    int16_t RerThresh;                   // RER threshold level, 1/128 dB
    int32_t TrigOffset;                  // snapshot trigger offset, ticks (sign: direction)
    void* AqMon;                         // attached air-quality monitor
    void* AqBufs;                        // its period buffers
    int16_t AqInFlight;                  // dwells in flight carrying air-quality blocks
    int16_t AqOlder;                     // of those, dwells older than the current monitor
    uint8_t NextAnt;                     // next antenna index of a rotating schedule
    uint64_t Due;                        // ticks: next dwell wanted
    int32_t BusyCur;                     // busy of the current sweep, ticks
    int32_t BusyPrev;                    // busy of the previous sweep
    int32_t BusyMax;                     // max of both at the last history step
    int32_t BusyPeak;                    // peak used for alpha
    int32_t BusyHist[SMC1SCHED_HIST];    // history of BusyMax
    int32_t BusyLong;                    // busy per long dwell
    int32_t BusyShort;                   // busy per short dwell
    uint64_t SweepStart;                 // current sweep start, all ones = none
    uint64_t PrevSweepStart;             // previous sweep start
    uint32_t Jitter;                     // ticks added to Due
    int32_t refCnt;                      // 1 while active, plus one per unreleased dwell
    int16_t nBins;                       // covered bins, at most 0x7FFF
    uint8_t BW;                          // bins per dwell (odd, > 16); 255 in = widest
    uint16_t Load;                       // 1/32 %
    uint32_t* CF1;                       // centre-frequency table, kHz
    uint16_t CF1_Cnt;                    // positions, below 512
    uint16_t CF1_Left;                   // positions left in this sweep
    uint32_t* CF2;                       // fine-offset table, kHz
    uint16_t CF2_Cnt;                    // fine offsets, 1..48
    uint16_t CF2_Left;                   // sweeps left before the offsets wrap
    int16_t BitmapBins;                  // bins the occupancy maps cover
    halsStResult_t* BinStats;            // per bin (index 0 = first covered bin), Stats only
    uint8_t* BinClass;                   // per bin class byte
    uint8_t* Occ[3];                     // occupancy bitmaps: per bin, per 8 bins, per 64 bins
    uint8_t* SpurFlags;                  // per bin spur-flag byte
    void* Tables;                        // the table block
    smc2eod_t* eodList;                  // end-of-dwell callbacks served by this schedule
    void* Owner;                         // creator's record (streams, monitors)
    halsSched_t Hw;                      // chip-block view, filled at admission
    halsStSched_t St;                    // statistics view over the occupancy maps
};

// Calls into the rest of the engine; given with the engine (smc_engine.h), unset ones are
// skipped (aqMonSet unset: admitted). The classifiers' and the pulse detector's parts of a
// dwell's release are plug-ins (smc_plugins.h).
struct smc1schedIf_t {
    int (*aqMonSet)(smcEngine_t& engine, smc1sched_t* sch) = nullptr;              // smc2aq_MonSet after admission / release
    void (*plistDwellFree)(smc0dwell_t* dwell) = nullptr;     // smc2plist_DwellFree
    void (*aqDwellFree)(smc0dwell_t* dwell) = nullptr;        // air-quality accumulation at release
    void (*testCapture)(smc0dwell_t* dwell) = nullptr;        // smcSbTestCapture
    void* (*tableAlloc)(uint32_t bytes) = nullptr;            // default: kiMemAlloc(bytes, 8)
    void (*tableFree)(void* block) = nullptr;                 // default: kiMemFree
};
