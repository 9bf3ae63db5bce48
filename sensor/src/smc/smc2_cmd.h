#pragma once
// The monitoring engine's console commands: smcMonAdd (a test monitor with a per-sweep peak
// report), smcMonMax (where the peak report looks) and smc (engine settings, test captures and
// views of the engine's state). They run on the SMC L2 task.

#include <cstdint>

#include "sensor/src/kernel/pe_types.h"

struct smc0dwell_t;
struct smc1sched_t;

// Registers the command table for the component; dispatches a command message (PE 0x101).
void smc2cmd_Register(peComponentId_t compId);
void smc2cmd_Dispatch(peComponentId_t compId, void* context, peMsgHandle_t hMsg);

// Command handlers (argv[0] is the command word).
void smcMonAdd(peComponentId_t compId, void* context, int argc, char** argv);
void smcMonMax(peComponentId_t compId, void* context, int argc, char** argv);
void smcCmd(peComponentId_t compId, void* context, int argc, char** argv);

// The peak report: end-of-dwell callback on the last dwell of each sweep.
void smcTestReport(smc0dwell_t* dwell);
// A level of a dwell's bin as a command answer ("CF=%d Lvl=%s").
void smcReportLevel(smc0dwell_t* dwell, int bin, int16_t level);
// The armed test capture at a dwell's final release; in trigger mode the classifiers call the
// trigger instead (1 when a capture started).
void smcSbTestCapture(smc0dwell_t* dwell);
int smcSbTestTrigger(smc0dwell_t* dwell);

// Where answers go: command responses and result codes (default: the command interpreter,
// as component 9).
struct smc2cmdEnv_t {
    void (*resp)(const char* text);
    void (*code)(int32_t code);
};
extern smc2cmdEnv_t smc2cmd_env;

// Engine settings the commands change and other parts read.
extern uint8_t smc_CalFlags;      // calibration flags; nonzero switches spur avoidance off
extern uint16_t smc_RadarDebug;   // radar classifier debug flags
extern int32_t smc_ScaleOffset;   // display scale offset, 1/128 dB
extern int32_t smc_ScaleMul;      // display scale multiplier
extern int32_t smc_ScaleDutyMul;  // display duty multiplier (negative: duty bars)

// Peak limits of the report.
extern int32_t smc_PeakPwrLimit;   // 1/128 dB
extern int32_t smc_PeakDutyLimit;  // 1/256 %

// Test-capture state (armed by "smc sb").
struct smcSbTest_t {
    uint8_t Count;       // captures still to take; 0 = disarmed
    uint8_t Select;      // 0x01 by I/T/U, 0x02 whole dwell (F), 0x04 trigger mode, 0x08 unclassified
    uint32_t Lo, Hi;     // CF range, kHz
    uint32_t Inst;       // transmitter instance id
    uint32_t Tmpl;       // template id
    uint32_t Length;     // capture length, ticks; 0 = whole pulse or dwell
};
extern smcSbTest_t smc_SbTest;

// The test monitor's schedule and its peak-report window (tests look at them).
extern smc1sched_t smc_TestSched;
struct smcPeakWin_t {
    smc1sched_t* Sch;    // schedule the report is attached to, or null
    int32_t First;       // first bin of the window
    int32_t Count;       // bins; 0 = empty
    uint8_t Repeat;      // report every sweep
};
extern smcPeakWin_t smc_PeakWin;

// Back to the power-on state (tests).
void smc2cmd_ResetForTest();
