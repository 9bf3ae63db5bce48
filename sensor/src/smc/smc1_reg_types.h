#pragma once
// Radio descriptors and the radio registry's part of the engine.
// Types only: the engine record (smc_engine.h) holds these without the part's functions.

#include <cstdint>

#include "sensor/src/blocks/hals0_blocks.h"

// Decimation-filter description of a radio for one DecRate.
struct smc1regDf_t {
    uint8_t Index;       // filter number
    uint8_t MaxBins;     // largest usable bin count
    uint8_t PdWidth;     // pulse-detector width, bins
    uint8_t Spare;       // unused
    uint8_t Bps;         // default bits per sample of the snapshot buffer
    int16_t LvlCorr2;    // added to a dwell's second level correction, 1/128 dB
    int16_t PowCorr;     // added to a dwell's power offset, 1/128 dB
    const halsDf_t* Hw;  // the chip's gain table for the filter
};

// Spur entry: frequency first (8 bytes, ascending frequency).
using smc1regSpur_t = halsSpur_t;

struct smc1reg_t {
    smc1reg_t* next;                // next registered radio (newest first)
    uint8_t Opaque[8];              // radio module's bytes
    uint8_t SampleRate;             // units of 250 kHz
    uint8_t fftMult;                // tick conversion multiplier
    uint8_t fftDiv;                 // tick conversion divider
    uint32_t LBE;                   // receivable band, kHz
    uint32_t RBE;
    uint32_t TuneLBE;               // synthesizer centre range, kHz
    uint32_t TuneRBE;
    uint32_t TuneStep;              // synthesizer step, kHz
    uint32_t TuneErr;               // worst tuning error, kHz
    uint32_t TuneTime;              // microseconds when registered, ticks afterwards
    uint8_t DefDec;                 // default decimation
    const smc1regDf_t* DecFilt[8];  // by DecRate 1..8, null where not available
    const smc1regSpur_t* Spurs;     // spur table
    int32_t nSpurs;                 // entries
    int16_t GainMin;                // 1/128 dB
    int16_t GainMax;                // 1/128 dB
    uint8_t AntMask;                // bit n: antenna n present
    uint8_t HwBytes[10];            // copied into the radio list reply
    uint8_t SerNr[6];               // radio serial number
    int8_t Index;                   // registration order, 0 first
    halsRadio_t Hw;                 // what the chip blocks read of the radio
};

// The radio registry's part of the engine.
struct smc1regState_t {
    smc1reg_t* smc1reg_List = nullptr;  // registered radios, newest first
    smc1reg_t radRegs[2] = {};          // radio control's two tuning ranges
    int radRegCount = 0;
    int32_t spurPairs[64][2] = {};      // spur entries of the registered radios
};
