#pragma once

// The engine lock: one recursive lock that serialises chip and scheduler state between the
// interrupt thread, the L2 and DSPM tasks and commands, with long waits and holds logged.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "sensor/src/hal/hals0_tmr.h"
#include "sensor/src/hal/smc0_pool.h"

constexpr int MAXMUTEXLVL = 16;

struct halCtx_t;

// The lock part of wrap_Init: warning and pause limits in ticks, owner cleared.
void wrap_LockInit(halCtx_t& hal);
// The engine lock of chip layer `hal`.
int wrap_Lock(halCtx_t& hal, const char* name);
void wrap_Unlock(halCtx_t& hal, int sr);
void wrap_CheckPause(halCtx_t& hal, uint64_t delay);

// Body of the thread "SMC L0 Task": waits for card interrupts and runs the chip interrupt
// service under the engine lock, interrupt or not, until wrap_irqStop().
void wrap_irqThread(halCtx_t& hal);
void wrap_irqStop(halCtx_t& hal);

// Inspection for the fatal-error dump.
int wrap_LockLevel(const halCtx_t& hal);

// A host buffer or a physical segment; a list ends with an entry of length 0.
struct wrapIov_t {
    uint32_t Addr;  // host address (below 4 GiB) or bus address
    uint32_t Len;   // bytes
};
// Translates host buffers into physical segments through the driver; returns `segments`.
wrapIov_t* wrap_DmaMap(halCtx_t& hal, const wrapIov_t* buffers, wrapIov_t* segments, int maxPhysVec, uint32_t op);
// After the host side of a transfer: host DMA memory needs no cache work here.
void wrap_DmaSync(const wrapIov_t* segments, int direction);

// PLL status: 0 locked, else the card's clock-check bits.
int wrap_CheckPLL(halCtx_t& hal);

// Level in 1/128 dB to a gain index (level / 128 rounded half away from zero, plus 56);
// sets the current index clamped to [0, step end] and returns it unclamped.
int wrap_GainIndex(halCtx_t& hal, int level);
// After the radio is tuned: keeps the tuning's gain error for dwells that stay tuned and steps
// the gain index (automatic, up to `maxGain`, when the step start is negative).
void wrap_GainStep(halCtx_t& hal, int gainErr1, int maxGain);
// The gain error of the last tuning, for a dwell that stays tuned.
int wrap_LastGainErr(const halCtx_t& hal);

// The antenna to use for request `a` given the radio's 8-bit antenna mask.
uint8_t wrap_AntennaSelect(uint8_t antennaMask, uint8_t a);

// Status LED: blink pattern chosen by the highest activity bit of the last period.
void wrap_LedTick(hals0tmr_t* tmr);
void wrap_LedStart(halCtx_t& hal);  // the LED part of wrap_Init: a 66,666 us chip timer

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

// The wrapper's part of the chip layer (hal.h): the engine lock, gain stepping, the LED and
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
// Installed chip memory: the hook's value, else 64 MiB on the older chip and 32 MiB otherwise.
uint32_t wrap_MemTestSize(const halCtx_t& hal);

// One-time start-up of the chip layer (after the card bring-up and the radio set-up).
void wrap_Init(halCtx_t& hal);
// Fatal-error dump of chip layer `hal`.
void wrap_DeathDump(halCtx_t& hal);
// The same as a step of the fatal dump (`self`: the chip layer); wrap_Init adds it, the owner of
// the chip layer takes it out before the chip layer ends.
void wrap_DeathDumpStep(void* self);
