#pragma once
// SMC L0 and SMC L2, the monitoring engine's two components: the wake message between them,
// the dispatch of module-2 NSI requests, the processing of every finished dwell in a fixed
// order, the release of cancelled schedules, and the engine summary with its watchdog.

#include <cstdint>

#include "sensor/src/kernel/pe_main.h"
#include "sensor/src/kernel/pe_types.h"
#include "sensor/src/smc/smc2_demux_types.h"

struct smcEngine_t;

struct smc0dwell_t;
struct smc1sched_t;

// Component operations (SMC L0 = component 7, SMC L2 = component 9).
int smc2demux_L0Init(peComponentId_t compId, void* context);
void smc2demux_L0MsgRcv(peComponentId_t compId, void* context, peMsgHandle_t hMsg);
int smc2demux_L2Init(peComponentId_t compId, void* context);
void smc2demux_L2MsgRcv(peComponentId_t compId, void* context, peMsgHandle_t hMsg);
void smc2demux_L2Timeout(peComponentId_t compId, void* context, peTimerHandle_t hTimer);

// The component definitions, for the daemon's start-up.
extern const peComponentDef_t* const smc2demux_L0Def;
extern const peComponentDef_t* const smc2demux_L2Def;

const smc2slip_t* smc2_SlipRings(smcEngine_t& engine);

void smc2demux_Process(smcEngine_t& engine);
// The summary's clocks start now and its fixed periods are converted (part of SMC L2's start).
void smc2demux_SummaryStart(smcEngine_t& engine);
void smc2_summary(smcEngine_t& engine, int force, uint64_t now);
void smc2demux_Show(smcEngine_t& engine);
