#pragma once
// The scheduler's control block, what it needs of the daemon and its part of the engine.
// Types only: the engine record (smc_engine.h) holds these without the part's functions.

#include <cstdint>
#include <functional>

#include "sensor/src/hal/hals0_tmr.h"
#include "sensor/src/smc/smc0_dwell.h"
#include "sensor/src/smc/smc1_sched_types.h"

struct smcEngine_t;
struct radTuneResult_t;

constexpr uint8_t smc0sched_state_idle = 0;
constexpr uint8_t smc0sched_state_tune = 1;
constexpr uint8_t smc0sched_state_dwell = 2;

constexpr uint32_t SMC_ADMIT_K = 4301;
constexpr uint32_t SMC_ADMIT_LIMIT = 13107200;  // 3200 x 4096

// Pending demand of one side.
struct smc0demand_t {
    uint32_t Freq;    // kHz
    uint32_t Time;    // ticks
    int8_t Level;     // -1 = none, else 0..3
    uint8_t Antenna;  // antenna of the asking dwell
    uint64_t Since;   // when the side's demand was first recorded, ticks
};

struct smcCB_t {
    uint8_t SchedState;            // smc0sched_state_*
    uint32_t NumSched;             // scheduler steps taken
    uint64_t Sweeps;               // sweeps finished (widened)
    uint64_t Slip;                 // schedules pulled forward (widened)
    uint64_t Abort;                // failed dwells of a schedule (widened)
    uint64_t Syn;                  // synthesizer unlocked at tuning end (widened)
    uint64_t Space;                // no dwell record, busy buffers, snapshot set-up failed (widened)
    uint32_t FailNoSched;          // failed dwells without schedule (widened)
    uint64_t DwellsNoSched;        // dwells without schedule (widened)
    uint64_t DwellsSched;          // dwells with schedule (widened)
    uint64_t FreedNoSched;         // dwells without schedule released
    uint64_t TimeSched;            // dwell ticks of scheduled dwells
    uint64_t TimeNoSched;          // dwell ticks of dwells without schedule
    uint64_t TimeIdle;             // sum of programmed scheduler-timer periods
    uint16_t Alpha;                // Q15
    uint16_t TotalLoad;            // 1/32 %
    uint32_t K;                    // admission constant
    uint32_t IdlePeriod;           // ticks
    uint32_t SlipLimit;            // ticks
    uint32_t HistPeriod;           // ticks
    uint64_t HistNext;             // next history step
    uint8_t HistPending;           // a sweep ended since the last history step
    uint8_t HistIndex;             // history slot
    smc1sched_t* Active;           // active schedules, newest first
    smc1sched_t* Cancelled;        // cancelled schedules, newest first
    smc0dwell_t* FreeList;         // free dwell records
    smc0dwell_t* DoneHead;         // done list, oldest first
    smc0dwell_t* DoneTail;
    smc0dwell_t* HoldList;         // dwells held after SMC L2 finished them
    smc0dwell_t* Current;          // dwell being tuned or measured
    void* WakeMsg;                 // the wake message while SMC L0 holds it
    uint32_t BurstUse;             // burst limiter: ticks of use per period
    uint32_t BurstPeriod;          // ticks
    uint64_t BurstNext;            // next burst start
    uint64_t BurstEnd;             // end of the current burst
    int64_t BurstOver;             // overrun of the last burst
    uint8_t BurstState;            // 0 waiting, 1 in a burst
    uint8_t SpurOff;               // spur avoidance disabled by the console
    uint8_t Pause;                 // steps to skip after a long hold of the engine lock
    uint32_t PrevCF;               // previous dwell's centre frequency
    uint32_t HoldTime[8];          // hold time by priority, ticks
    uint32_t NextNr;               // number of the next good dwell
    uint8_t ErrBits;               // sticky engine errors (0x01 synthesizer)
    hals0tmr_t Timer;              // scheduler timer (its callback finds the block, and the engine through it)
    smcEngine_t* Engine;           // the engine this block belongs to
    uint64_t TimerArmed;           // when the scheduler timer was armed
    int32_t TimerPeriod;           // ticks it was armed for
    // Demand requests.
    uint32_t DemandTimes[4];       // by level, ticks
    uint32_t DemandMaxAge;         // ticks
    uint32_t DemandDelay;          // ticks
    uint32_t DemandGap;            // ticks
    smc0demand_t Demand[2];        // lower and upper side
    int8_t DemandExcluded;         // side not to serve, -1 none
    int8_t DemandFirst;            // side to serve first, -1 none
    uint64_t DemandStart;          // earliest service
    smc1sched_t* DemandSched;      // the demand-driven schedule in force
    uint64_t DemandLast;           // start of the last demanded dwell, ticks (0: none yet)
    uint32_t DemandServed;         // demanded dwells placed
    smc0dwell_t Dwell[8];          // the dwell records
};

// What the scheduler needs of the daemon; given with the engine (smc_engine.h), unset ones are
// skipped.
struct smc0schedIf_t {
    bool (*running)() = nullptr;                   // run flag (unset: running)
    void (*wake)(void* msg) = nullptr;             // send the wake message to SMC L2
    uint16_t (*rand16)() = nullptr;                // random pool (unset: a fixed-seed generator)
    uint32_t (*rand32)() = nullptr;
    void (*seedFile)() = nullptr;                  // nsi_RandSeedFile(1)
    int (*bufBusy)(halCtx_t& hal) = nullptr;       // chip data buffers need service (unset: never)
};

// The radio the scheduler tunes for each dwell; given with the engine (smc_engine.h) by the
// wiring, which points it at radio control.
struct smcRadioIf_t {
    // Tunes to `cfKhz` with mode bits (1: an antenna is selected, 2: the dwell takes a snapshot);
    // 0 on success, with the frequency tuned, the gain errors and the maximum gain in `result`.
    std::function<int(uint32_t cfKhz, uint32_t mode, radTuneResult_t* result)> tune;
};

// The scheduler's own state besides its control block.
struct smc0schedState_t {
    uint32_t fallbackState = 0x2545F491;  // fixed-seed random source when no pool is given
};
