#pragma once

// Dwell record: one tuning of the radio for a fixed time. Eight exist; they move between the
// free list, the current dwell, the chip's completion list, the done list and the hold list.

#include <cstddef>
#include <cstdint>

#include "sensor/src/blocks/hals0_blocks.h"
#include "sensor/src/dwell/hals_rer.h"
#include "sensor/src/dwell/hals_st.h"
#include "sensor/src/hal/hals0_buf.h"
#include "sensor/src/hal/smc0_pool.h"
#include "sensor/src/hal/wrap.h"
#include "sensor/src/smc/smc1_reg_types.h"

struct smc1sched_t;
struct pdPulse_t;
struct smcEngine_t;

constexpr int SMC0_NDWELL = 8;

struct smc0dwell_t {
    smc0dwell_t* next;              // free, done or hold list
    smc1sched_t* sch;               // schedule; null for a dwell without schedule
    uint32_t Nr;                    // global dwell number (at the end of a good dwell)
    int32_t refCnt;                 // references
    uint64_t Start;                 // ticks
    uint32_t DwellTime;             // ticks
    uint32_t CF;                    // centre frequency, kHz
    int16_t PowOffset;              // power offset, 1/128 dB
    int16_t LvlCorr2;               // second level correction, 1/128 dB
    int16_t FirstBin;               // schedule bin of FFT bin 0, minus 128
    uint8_t binLBE;                 // first FFT bin (offset by 128)
    uint8_t binRBE;                 // last FFT bin
    uint8_t nBins;                  // binRBE - binLBE + 1
    uint8_t pdLBE;                  // pulse-detector window
    uint8_t pdRBE;
    uint8_t PriMask;                // bit n: a pulse list holds pulses of this dwell at priority n
    uint32_t PriCnt[8];             // pulse-list entries of this dwell per priority
    uint8_t Antenna;                // antenna index
    const smc1regSpur_t* Spurs;     // radio spurs inside the dwell
    int32_t nSpurs;
    uint8_t nAq;                    // air-quality channel blocks attached by the statistics pass
    void* AqBlocks;                 // those blocks (air quality)
    pdPulse_t* Pulses;              // pulse records of the dwell, null when none
    int32_t nPulses;                // pulses
    smc0blk_t* PulseBlk;            // their block (L2_Host), freed by pdFree
    int32_t nPD;                    // pulse-detector records
    int32_t nRER;                   // RER records
    int32_t nTDPD;                  // time-domain pulse records
    void* TdpdData;                 // time-domain pulse records
    int32_t pdOff;                  // pulse-detector time offset, ticks
    uint8_t pdWideBusy;             // bit 0: pulse detection found the span busy wideband
    smc0blk_t* Sb[2];               // snapshot-buffer blocks
    smc1reg_t* radio;               // radio
    uint32_t Flags;                 // schedule flags (low 24 bits) and dwell flags
    uint32_t BW;                    // dwell bandwidth, kHz
    uint8_t DecRate;                // decimation
    uint8_t Bps;                    // bits per sample
    uint8_t Bps2;                   // second bits per sample
    uint8_t Window;                 // FFT window
    uint8_t Stage;                  // release step in progress (crash reports)
    uint8_t Index;                  // record number 0..7
    smcEngine_t* Engine;            // the engine the record belongs to (callbacks from below find it here)
    // The chip layer's views of this dwell, kept in step by the scheduler.
    halsDwell_t Blk;                // chip blocks
    halsStDwell_t St;               // FFT statistics
    halsRerDwell_t Rer;             // RER records
    hals0bufDwell_t Buf;            // data buffers (Buf.Owner is this record)
};

// The dwell whose statistics view the chip layer hands back (the view is the record's St).
inline smc0dwell_t* smc0dwell_OfSt(halsStDwell_t* st) {
    return reinterpret_cast<smc0dwell_t*>(reinterpret_cast<char*>(st) - offsetof(smc0dwell_t, St));
}
