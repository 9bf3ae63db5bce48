#pragma once
// The console commands' settings, test monitor and test captures, and where their answers go.
// Types only: the engine record (smc_engine.h) holds these without the part's functions.

#include <cstdint>

#include "sensor/src/smc/smc1_sched_types.h"
#include "sensor/src/smc/smc2_eod.h"

struct smc0dwell_t;

// Where answers go: command responses and result codes; given with the engine (smc_engine.h),
// unset: the command interpreter, as component 9.
struct smc2cmdIf_t {
    void (*resp)(const char* text) = nullptr;
    void (*code)(int32_t code) = nullptr;
};

// Test-capture state (armed by "smc sb").
struct smcSbTest_t {
    uint8_t Count;       // captures still to take; 0 = disarmed
    uint8_t Select;      // 0x01 by I/T/U, 0x02 whole dwell (F), 0x04 trigger mode, 0x08 unclassified
    uint32_t Lo, Hi;     // CF range, kHz
    uint32_t Inst;       // transmitter instance id
    uint32_t Tmpl;       // template id
    uint32_t Length;     // capture length, ticks; 0 = whole pulse or dwell
};

// The test monitor's peak-report window.
struct smcPeakWin_t {
    smc1sched_t* Sch;    // schedule the report is attached to, or null
    int32_t First;       // first bin of the window
    int32_t Count;       // bins; 0 = empty
    uint8_t Repeat;      // report every sweep
};

// The console commands' part of the engine: the settings they change and other parts read, the
// test monitor and the test captures.
struct smc2cmdState_t {
    uint8_t smc_CalFlags = 0;               // calibration flags; nonzero switches spur avoidance off
    uint16_t smc_RadarDebug = 0;            // radar classifier debug flags
    int32_t smc_ScaleOffset = 0;            // display scale offset, 1/128 dB
    int32_t smc_ScaleMul = 1;               // display scale multiplier
    int32_t smc_ScaleDutyMul = 1;           // display duty multiplier (negative: duty bars)
    int32_t smc_PeakPwrLimit = 3 * 128;     // peak limits of the report: 1/128 dB
    int32_t smc_PeakDutyLimit = 10 * 256;   // 1/256 %
    smcSbTest_t smc_SbTest = {};
    smc1sched_t smc_TestSched = {};         // the test monitor's schedule
    smcPeakWin_t smc_PeakWin = {};
    smc2eod_t peakEod = {};
    bool testReleased = true;               // the test monitor's schedule may be filled again
    smc0dwell_t* heldDwell = nullptr;       // raw-capture dwell kept for the labView dump
    uint16_t displaySeq = 0;
    int16_t testManGain = SMC_LEVEL_NOT_SET;  // manual gain level of the test monitor ("smc gain *L")
};
