#pragma once

// The chip's per-dwell processing blocks: snapshot buffer (SB), RER event recorder with its
// automatic gain control, pulse detector (PD), spectrum analyser (SA) and decimation filter
// (DF); each is set up before a dwell and ended after it.

#include <cstdint>
#include <functional>
#include <memory>

#include "sensor/src/hal/hals0_buf.h"
#include "sensor/src/hal/smc0_poolv.h"

// Dwell flags the blocks read and clear.
constexpr uint32_t smc1sched_flag_Stats = 0x04;
constexpr uint32_t smc1sched_flag_SB = 0x08;
constexpr uint32_t smc1sched_flag_SB_FFT = 0x10;
constexpr uint32_t smc1sched_flag_RER = 0x20;
constexpr uint32_t smc1sched_flag_PD = 0x40;
constexpr uint32_t smc1sched_flag_TDPD = 0x800;
constexpr uint32_t smc1dwell_flag_SB_FULLB = 0x2000000;  // full-length second SB channel
constexpr uint32_t smc1dwell_flag_TRIG = 0x10000000;

constexpr int hals_win_MAX = 5;

// A block of chip memory (pool L0_ZUrN); Flags 0x40 written by the chip, 0x80 a ring.
using halsBlk_t = smc0blk_t;

// Decimation filter of a radio for one decimation.
struct halsDf_t {
    uint8_t Index;       // filter index, 0 = none
    int16_t RefCorr;     // added to the dwell's reference level
    int16_t GainCorr;    // added to the dwell's gain word
    uint32_t Coef[8];    // coefficient words
    uint32_t Extra;      // the further word
};

// What the blocks read of a radio descriptor.
struct halsRadio_t {
    uint8_t RateNum;         // sample-clock numerator
    uint8_t RateDen;         // sample-clock denominator
    uint8_t Mimo;            // two receive channels
    const halsDf_t* Df[9];   // by decimation 1..8
};

// What the blocks read of a schedule.
struct halsSched_t {
    int32_t CF1_Cnt;      // frequencies
    int32_t DwellTime[1]; // first dwell time, ticks
    int32_t CaptureLen;   // triggered capture length, ticks
    int32_t TrigOffset;   // trigger offset, ticks (sign: direction)
    int16_t RerThresh;    // RER threshold, 1/128 dB
    uint32_t Flags;       // smc1sched_flag_*
    const halsRadio_t* Radio;
    uint8_t DecRate;      // decimation
    uint8_t sbSizeA;      // SB widths
    uint8_t sbSizeB;
    uint8_t Window;       // window table index
};

struct halsSpur_t {
    int32_t Freq;   // kHz
    int16_t Level;  // 1/128 dB
};

// The dwell record fields the blocks use.
struct halsDwell_t {
    uint32_t Flags;
    const halsRadio_t* Radio;
    halsSched_t* Sched;
    int32_t CF;            // kHz
    int16_t Gain;          // gain word, 1/128 dB
    int16_t RefLvl;        // reference level, 1/128 dB
    uint8_t Dec;           // decimation 1..8
    uint8_t sbSizeA;       // SB channel A width: 0 off, 8, 10, 12
    uint8_t sbSizeB;       // SB channel B width
    uint8_t Window;        // window table index
    int32_t BinWidth;      // bin width, kHz with 8 fraction bits
    uint8_t pd_lbe;        // PD bin edges, 128 = centre
    uint8_t pd_rbe;
    const halsSpur_t* Spurs;  // spur list
    int nSpurs;
    uint8_t SpurBin[4];    // bins the SA programs
    int8_t SpurLvl[4];     // their correction bytes
    int32_t DwellTime;     // ticks
    halsBlk_t* SbA;        // SB blocks
    halsBlk_t* SbB;
    uint32_t SbStat;       // SB status at the end
    uint32_t SbTstamp;     // SB time stamp
    uint32_t SbValidA;     // valid bytes per channel
    uint32_t SbValidB;
    hals0bufData_t* Data;  // the dwell's data descriptors by buffer (RER 1, PD 2), or none
};

// What the blocks use of the pools, the data buffers and the scheduler; given at creation
// (hals_BlocksCreate). Unset pool and collect entries use the chip layer's L0_ZUrN and data buffers
// (collect keeps into dwell->Data); unset endDwell does nothing.
struct halsBlocksEnv_t {
    halsBlk_t* (*alloc)(uint32_t bytes) = nullptr;              // L0_ZUrN, priority 7, 128-byte aligned
    void (*free)(halsBlk_t* blk) = nullptr;
    void (*trim)(halsBlk_t* blk, uint32_t bytes) = nullptr;     // keep the first bytes
    void (*collect)(halCtx_t& hal, halsDwell_t* dwell, int buffer, bool keep) = nullptr;  // data buffer 1 (RER) / 2 (PD)
    std::function<void()> endDwell;                             // the SB trigger ends the dwell
    bool sbTrigger = true;  // the snapshot buffer can wait for the receiver's trigger
};

struct halscb_t {
    int8_t SB_Trig;        // 0 none, 1 trigger ends the dwell, -1 with pre-trigger data
    uint32_t sbBytes32;    // SB capture volume, 32-byte units
    uint32_t fftCount;     // FFTs done
    uint32_t pdOverflows;  // PD overflows
    uint8_t pdHwm;         // PD high-water mark
    int lastWindow;        // window loaded last (-1 none)
    const halsDf_t* lastDf;  // DF entry loaded last
};

// Window tables: two level corrections then 64 coefficient words; entries 0 and 2 are one table.
struct halsWin_t {
    int16_t w0;
    int16_t w1;
    uint32_t Coef[64];
};
// The built-in window tables.
extern const halsWin_t* const hals_win[hals_win_MAX];

struct halCtx_t;

// The chip blocks as one record: their chip layer, interface, control block, settings and the
// window tables in use. The daemon's stack makes it on its chip layer and hands it to the engine;
// the blocks' functions work on the record they are given.
struct halsBlocks_t {
    halCtx_t* hal = nullptr;  // the chip layer: its L0_ZUrN pool and gain state
    halsBlocksEnv_t env;
    halscb_t halscb = {0, 0, 0, 0, 0, -1, nullptr};
    uint8_t debugFlags = 0;  // monitoring engine debug flags
    const halsWin_t* win[hals_win_MAX] = {hals_win[0], hals_win[1], hals_win[2], hals_win[3], hals_win[4]};
};
// Makes chip blocks on the chip layer `hal`; unset pool and collect entries of `env` take the
// chip layer's.
std::unique_ptr<halsBlocks_t> hals_BlocksCreate(halCtx_t& hal, const halsBlocksEnv_t& env);

// Whether the chip's snapshot buffer takes triggered captures (true without blocks).
bool hals0sb_CanTrigger(const halsBlocks_t* b);
int hals0sb_Setup(halsBlocks_t& b, halsDwell_t* dwell);
void hals0sb_Enable(halsBlocks_t& b, halsDwell_t* dwell);
void hals0sb_Irq(halsBlocks_t& b);
void hals0sb_End(halsBlocks_t& b, halsDwell_t* dwell, int accept);
void hals0rer_Setup(halsBlocks_t& b, halsDwell_t* dwell);
void hals0rer_SetThresh(halsBlocks_t& b, halsDwell_t* dwell);
int hals0rer_End(halsBlocks_t& b, halsDwell_t* dwell, int accept);
void hals0rer_AgcSetup(halsBlocks_t& b, halsDwell_t* dwell);
void hals0rer_AgcOff(halsBlocks_t& b);
void hals0pd_Setup(halsBlocks_t& b, halsDwell_t* dwell);
void hals0pd_End(halsBlocks_t& b, halsDwell_t* dwell, int accept);
void hals0sa_Setup(halsBlocks_t& b, halsDwell_t* dwell);
void hals0sa_End(halsBlocks_t& b);
void hals0df_Setup(halsBlocks_t& b, halsDwell_t* dwell);
void hals0df_End(halsBlocks_t& b);
void hals0blocks_Reset(halsBlocks_t& b);

// The L0 chip-buffer budget: 7/8 of the L0_ZUrN pool, in KiB.
constexpr uint32_t HALS_L0_BUDGET_KIB = ((0x1400000u >> 10) * 7) >> 3;
// Clamps a schedule's dwell time, capture length and trigger offset to what the chip can hold.
void hals0misc_SchLimits(const halCtx_t& hal, halsSched_t* sch);
