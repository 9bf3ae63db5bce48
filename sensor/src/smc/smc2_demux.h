#pragma once
// SMC L0 and SMC L2, the monitoring engine's two components: the wake message between them,
// the dispatch of module-2 NSI requests, the processing of every finished dwell in a fixed
// order, the release of cancelled schedules, and the engine summary with its watchdog.

#include "sensor/src/kernel/pe_main.h"
#include "sensor/src/kernel/pe_types.h"

#include <cstdint>

struct smc0dwell_t;
struct smc1sched_t;

constexpr peComponentId_t SMC_L0_COMP = 7;
constexpr peComponentId_t SMC_L2_COMP = 9;
constexpr peTaskId_t SMC_L2_TASK = 3;
constexpr uint32_t SMC_WAKE_MSG = 0x900;
constexpr uint32_t SMC_DSPM_WAKE_MSG = 0x901;

// Counters of SMC L2 the engine summary reports (widened to 64 bits).
struct smc2cnt_t {
    uint64_t NoBuf;    // NSI messages that could not be allocated
    uint64_t PD;       // pulse-detector overruns (the block's count, read by the summary)
    uint64_t Triage2;  // dwell releases that aborted DSP calls or found pulses still listed
};
extern smc2cnt_t smc2_Cnt;

// What SMC L2 calls of the daemon; unset ones are skipped. The pulse detector, the classifiers
// and the PvT/PvF streams are the engine's plug-ins (smc_plugins.h).
struct smc2demuxHooks_t {
    void (*dspmCommit)();                           // default dspm_Commit
    int (*dspmCanDwell)(smc0dwell_t* dwell);        // default dspm_CanDwell
    void (*showStats)(uint32_t elapsedUs);          // default hals0misc_ShowStats
    void (*setLoad)(uint8_t load);                  // the system-info load byte
    void (*poolFlag)();                             // the pool bit of the diagnostic flags
    void (*cmdRegister)(peComponentId_t compId);    // the engine's console commands
    void (*cmdDispatch)(peComponentId_t compId, void* context, peMsgHandle_t hMsg);  // PE 0x101
};
extern smc2demuxHooks_t smc2demux_hooks;

// Component that receives the test monitor's display records (0: none), set by PE 0x201/0x204.
extern peComponentId_t smc2_DisplayComp;

// Stage byte of the dwell processing (0 idle), for crash reports.
extern volatile uint8_t smc2demux_Stage;

// Component operations (SMC L0 = component 7, SMC L2 = component 9).
int smc2demux_L0Init(peComponentId_t compId, void* context);
void smc2demux_L0MsgRcv(peComponentId_t compId, void* context, peMsgHandle_t hMsg);
int smc2demux_L2Init(peComponentId_t compId, void* context);
void smc2demux_L2MsgRcv(peComponentId_t compId, void* context, peMsgHandle_t hMsg);
void smc2demux_L2Timeout(peComponentId_t compId, void* context, peTimerHandle_t hTimer);

// The component definitions, for the daemon's start-up.
extern const peComponentDef_t* const smc2demux_L0Def;
extern const peComponentDef_t* const smc2demux_L2Def;

// Slip samples of the engine summary: Ring[k] is sampled every 8^k statistics periods; the
// newest sample of ring k sits at index (Period >> 3k) & 7.
struct smc2slip_t {
    uint32_t Period;        // statistics periods so far
    uint64_t Ring[4][8];    // Slip counts
};
const smc2slip_t* smc2_SlipRings();

void smc2demux_Process();
void smc2_summary(int force, uint64_t now);
void smc2demux_Show();

// Sends a finished data record (message id 0x503) of `length` bytes.
void smc2_SendData(peMsgHandle_t hMsg, uint32_t length);

// Forgets the summary state (tests).
void smc2demux_ResetForTest();
