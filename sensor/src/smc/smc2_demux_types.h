#pragma once
// SMC L0 and SMC L2: their component ids and messages, what SMC L2 calls of the daemon, the
// engine summary's state and SMC L2's part of the engine.
// Types only: the engine record (smc_engine.h) holds these without the part's functions.

#include <cstdint>
#include <functional>

#include "sensor/src/kernel/pe_types.h"

struct smc0dwell_t;
struct halCtx_t;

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
    void (*showStats)(halCtx_t& hal, uint32_t elapsedUs) = nullptr;  // default hals0misc_ShowStats
    std::function<void(uint8_t load)> setLoad;                // the system-info load byte
    void (*poolFlag)() = nullptr;                             // the pool bit of the diagnostic flags
    void (*cmdRegister)(peComponentId_t compId) = nullptr;    // the engine's console commands
    void (*cmdDispatch)(peComponentId_t compId, void* context, peMsgHandle_t hMsg) = nullptr;  // PE 0x101
};

// Slip samples of the engine summary: Ring[k] is sampled every 8^k statistics periods; the
// newest sample of ring k sits at index (Period >> 3k) & 7.
struct smc2slip_t {
    uint32_t Period;        // statistics periods so far
    uint64_t Ring[4][8];    // Slip counts
};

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
    uint64_t overruns;       // the chip's data-buffer overruns
};

// SMC L2's part of the engine.
struct smc2demuxState_t {
    smc2cnt_t smc2_Cnt = {};
    peComponentId_t smc2_DisplayComp = 0;  // receives the test monitor's display records (0: none)
    volatile uint8_t smc2demux_Stage = 0;  // stage of the dwell processing (0 idle), for crash reports
    smc2summary_t sum = {};
    uint64_t t60s = 0, t20s = 0;           // fixed periods in chip ticks
};
