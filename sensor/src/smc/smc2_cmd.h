#pragma once
// The monitoring engine's console commands: smcMonAdd (a test monitor with a per-sweep peak
// report), smcMonMax (where the peak report looks) and smc (engine settings, test captures and
// views of the engine's state). They run on the SMC L2 task.

#include <cstdint>

#include "sensor/src/kernel/pe_types.h"
#include "sensor/src/smc/smc2_cmd_types.h"

struct smcEngine_t;

struct smc0dwell_t;
struct smc1sched_t;
struct halsStDwell_t;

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
void smcReportLevel(smcEngine_t& engine, smc0dwell_t* dwell, int bin, int16_t level);
// The statistics' peak report (debug flag 0x08) for the dwell being processed.
void smcReportStPeak(halsStDwell_t* dwell, int bin, int16_t level);
// The armed test capture at a dwell's final release; in trigger mode the classifiers call the
// trigger instead (1 when a capture started).
void smcSbTestCapture(smc0dwell_t* dwell);
int smcSbTestTrigger(smc0dwell_t* dwell);
