#pragma once
// SMC L0 and SMC L2, the monitoring engine's two components: the wake message between them,
// the dispatch of module-2 NSI requests, the processing of every finished dwell in a fixed
// order, the release of cancelled schedules, and the engine summary with its watchdog.

#include "sensor/src/kernel/pe_main.h"
#include "sensor/src/kernel/pe_types.h"

#include <cstdint>
#include <functional>

struct smcEngine_t;
struct halCtx_t;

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

// What SMC L2 calls of the daemon; given with the engine (smc_engine.h), unset ones are skipped
// (the first three then take the defaults noted). The pulse detector, the classifiers and the
// PvT/PvF streams are the engine's plug-ins (smc_plugins.h).
struct smc2demuxIf_t {
    std::function<void()> dspmCommit;                         // default dspm_Commit of the engine's manager
    std::function<int(smc0dwell_t* dwell)> dspmCanDwell;      // default dspm_CanDwell of the engine's manager
    void (*showStats)(halCtx_t& hal, uint32_t elapsedUs) = nullptr;          // default hals0misc_ShowStats
    std::function<void(uint8_t load)> setLoad;                // the system-info load byte
    void (*poolFlag)() = nullptr;                             // the pool bit of the diagnostic flags
    void (*cmdRegister)(peComponentId_t compId) = nullptr;    // the engine's console commands
    void (*cmdDispatch)(peComponentId_t compId, void* context, peMsgHandle_t hMsg) = nullptr;  // PE 0x101
};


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
const smc2slip_t* smc2_SlipRings(smcEngine_t& engine);

void smc2demux_Process(smcEngine_t& engine);
// The summary's clocks start now and its fixed periods are converted (part of SMC L2's start).
void smc2demux_SummaryStart(smcEngine_t& engine);
void smc2_summary(smcEngine_t& engine, int force, uint64_t now);
void smc2demux_Show(smcEngine_t& engine);

// Sends a finished data record (message id 0x503) of `length` bytes.
void smc2_SendData(peMsgHandle_t hMsg, uint32_t length);

// Engine-summary state.
struct smc2summary_t {
    bool wdogSeen;           // a watchdog observation exists
    uint32_t wdogCnt;        // NumSched at that observation
    uint64_t wdogTime;
    uint64_t excTime;        // last exception report
    uint64_t excTotal;       // exceptions already reported
    uint64_t statTime;       // last statistics line
    smc2slip_t slip;         // Slip every period, every 8th, 64th and 512th
    // Counter values at the last statistics line.
    uint64_t sweeps, dwellsSched, dwellsNoSched, timeSched, timeNoSched, timeIdle, poolFails, triage2;
};

// SMC L2's part of the engine.
struct smc2demuxState_t {
    smc2cnt_t smc2_Cnt = {};
    peComponentId_t smc2_DisplayComp = 0;  // receives the test monitor's display records (0: none)
    volatile uint8_t smc2demux_Stage = 0;  // stage of the dwell processing (0 idle), for crash reports
    smc2summary_t sum = {};
    uint64_t t60s = 0, t20s = 0;           // fixed periods in chip ticks
};
