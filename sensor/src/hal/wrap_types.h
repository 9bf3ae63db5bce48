#pragma once

// The wrapper's state and the engine steps it calls (wrap.h, wrap_lock.h).

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "sensor/src/hal/hals0_tmr_types.h"
#include "sensor/src/hal/smc0_pool_types.h"

constexpr int MAXMUTEXLVL = 16;

// Steps of the monitoring engine, the DSP call manager and the classifiers that the wrapper's
// start-up and fatal dump call; given with the chip layer's creation (hal.h), unset ones are
// skipped.
struct wrapEngineIf_t {
    std::function<void()> dspmInit;                  // dspm_Init
    std::function<void()> schedInit;                 // smc0sched_Init
    std::function<uint32_t()> memTestSize;           // dspm_MemTestSize
    std::function<void()> radarHwInit;               // radarHwInit
    std::function<void()> dspmDump;                  // dspm_Dump
    std::function<void(uint64_t now)> dspmShowSched;  // dspm_ShowSched
    std::function<void(uint64_t now)> summary;        // smc2_summary
    std::function<void()> pdDeathMarch;              // pdDeathMarch with nothing pending
};

// The memory map: chip memory from sdrBase (0) and host DMA memory.
constexpr uint32_t SMC0_CHIPSPACE = 0x1400000;  // L0_ZUrN
constexpr uint32_t SMC2_CHIPSPACE = 0x500000;   // L2_ZUrN
constexpr uint32_t SMC0_HOSTSPACE = 0x100000;   // L0_Host
constexpr uint32_t SMC2_HOSTSPACE = 0x500000;   // L2_Host
constexpr uint32_t WRAP_CHIP_USED = 0x1900000;  // chip memory the pools cover

// The wrapper's part of the chip layer (hal_ctx.h): the engine lock, gain stepping, the LED and
// the memory map's pools.
struct wrapState_t {
    uint8_t trace[8] = {};               // last step entered per execution context
    std::atomic<uint8_t> pauseCount{0};  // set to 10 when a pause is seen
    // The engine lock: one critical section, its nesting counted here.
    std::mutex lock1;
    std::atomic<int> waiting{0};  // threads blocked on lock1: the ones a release yields to
    std::atomic<std::thread::id> owner{};
    std::atomic<int> level{0};
    // Set by the fatal dump, which takes the lock over without waiting for its holder.
    std::atomic<bool> takenOver{false};
    std::atomic<const char*> names[MAXMUTEXLVL] = {};
    uint64_t acquiredAt[MAXMUTEXLVL] = {};
    int savedPriority = 0;
    uint64_t lockWarn = 0;             // ticks: waits and holds longer are logged
    uint64_t pauseLimit = 0;           // ticks: longer ones pause the scheduler
    std::atomic<bool> irqStop{false};  // lets the interrupt thread be joined
    // Gain stepping, shared with the dwell scheduler and the AGC set-up (negative: automatic).
    int16_t gainIndex = -1;
    int16_t gainStart = -1;
    int16_t gainEnd = 0;
    int lastGainErr1 = 0;  // the gain error of the last tuning, kept for dwells that stay tuned
    // Status LED.
    uint32_t ledPattern = 0;
    uint8_t ledColour = 0;
    std::atomic<uint8_t> ledActivity{0};  // OR-ed in by the dwell statistics
    std::atomic<uint8_t> ledWarning{0};   // bit 0: tuning or gain trouble
    hals0tmrOwned_t ledTimer{};
    // The memory map's pools.
    smc0poolV_t L0_ZUrN{};
    smc0poolV_t L2_ZUrN{};
    smc0poolV_t L0_Host{};
    smc0poolV_t L2_Host{};
    smc0poolV_t* L2ZUrN = nullptr;  // L2_ZUrN once made: for the DSP call manager
    smc0poolV_t* L2Host = nullptr;  // L2_Host once made
    uint32_t L0Budget = 0;          // L0 chip-buffer budget, KiB
};
