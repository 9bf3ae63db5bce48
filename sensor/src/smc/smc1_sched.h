#pragma once

// Monitor schedules: a band to sweep with its decimation, dwell time and allowed sweep times.
// Admission turns a schedule into centre-frequency and fine-offset tables, checks the chip's
// time budget and shares the time between schedules through one factor, alpha.

#include <cstdint>

#include "sensor/src/smc/smc1_sched_types.h"

struct smcEngine_t;

// Admission: 0 admitted (active, refCnt 1), 1 refused.
int smc1sched_Add(smcEngine_t& engine, smc1sched_t* sch);
// Geometry only (no admission, no tables): the checks a client request must pass before
// smc1sched_Add; 0 when the schedule can be admitted geometrically, else the first check
// text that would stop the daemon. `blocks`: the chip blocks it would run on (none: no
// triggered capture is refused for them).
const char* smc1sched_Check(const halCtx_t& hal, const halsBlocks_t* blocks, const smc1sched_t* sch);
void smc1sched_Cancel(smcEngine_t& engine, smc1sched_t* sch);
void smc1sched_Release(smcEngine_t& engine, smc1sched_t* sch);
void smc1sched_Show(smcEngine_t& engine, const char* name, smc1sched_t* sch);
void smc1sched_CalcAlpha(smcEngine_t& engine, smc1sched_t* sch, int32_t busy);
void smc1sched_MakeBusy(smc0dwell_t* dwell);
// The statistics' busy marking of a short dwell: it is the dwell SMC L2 is processing.
void smc1sched_StBusy(halsStDwell_t* st);
// True when any bin of [first, last] (schedule bins) is marked in the occupancy maps.
bool smc1sched_BitmapTest(const smc1sched_t* sch, int first, int last);

// Dwell references.
void smc1sched_DwellAddRef(smc0dwell_t* dwell);
void smc1sched_DwellFree(smc0dwell_t* dwell);
int smc1sched_DwellFree0(smcEngine_t& engine, smc0dwell_t* dwell);
