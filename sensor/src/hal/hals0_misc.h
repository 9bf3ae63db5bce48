#pragma once

// The chip as a whole: interrupt dispatch, engine error reports, the card check of the
// fatal path, chip-memory reads and the dwell timer.

#include <cstdint>
#include <functional>

#include "platform/card/RegisterBus.h"
#include "sensor/src/hal/smc0_poolv.h"

struct halCtx_t;

// Interrupt causes (gl_IF).
constexpr uint32_t gl_IE_SB = 0x001;
constexpr uint32_t gl_IE_DWELL = 0x002;
constexpr uint32_t gl_IE_TMR = 0x004;
constexpr uint32_t gl_IE_RIM = 0x008;
constexpr uint32_t gl_IE_BUF1 = 0x040;
constexpr uint32_t gl_IE_BUF0 = 0x080;
constexpr uint32_t gl_IE_BUF2 = 0x100;
constexpr uint32_t gl_IE_MOLK = 0x200;
constexpr uint32_t gl_IE_DMA = 0x400;
constexpr uint32_t gl_IE_RSVD_GBUS = 0xFFFFE000;  // gl_IE_RSVD + gl_IE_GBUS

// Handlers of the blocks that the monitoring engine, the chip blocks, the DSP call manager and
// the random pool own; given with the chip layer's creation (hal.h), unset ones do nothing (or
// report no call for engineDeath).
struct hals0miscIf_t {
    std::function<void()> dwellIrq;          // smc0sched_DwellIrq of the engine
    std::function<void()> sbIrq;             // hals0sb_Irq of the chip blocks
    std::function<int()> engineDeath;        // dspm_EngineDeath: the executing call's function index, or -1
    void (*randomAdd)(uint16_t v) = nullptr; // random pool
    // Counters of the chip blocks for the statistics line.
    std::function<uint32_t()> sbUnits;       // SB capture volume, 32-byte units
    std::function<uint32_t()> fftCount;      // FFTs done
    std::function<uint8_t()> pdHwm;          // PD high-water mark
};

constexpr unsigned HALS_STAT_SHIFT = 10;

// The interrupt service's and statistics' part of the chip layer (hal.h).
struct hals0miscState_t {
    // Statistics counters the interrupt service keeps.
    uint32_t irqWithCause = 0;
    uint32_t irqWithoutCause = 0;
    // Engine busy totals, extended from the 16-bit hardware counters, and the sample time base
    // (chip time >> HALS_STAT_SHIFT, the unit the busy counters count in).
    uint32_t busyTotal[2] = {};
    uint32_t sampleTime = 0;
    uint16_t lastBusy[2] = {};
    // Totals at the previous statistics line.
    struct {
        uint32_t sb, buf, dmaDst, dmaSrc, irqWith, irqWithout, fft;
        uint32_t busy[2];
        uint32_t sampleTime;
    } statsPrev = {};
    bool engineReported = false;         // the one engine report has been made
    uint32_t lastWordRead = UINT32_MAX;  // chip-memory window: the last word read
};

// Chip start-up: version, PLL, memory, data buffers, timers, DMA, interrupt enables.
void hals0misc_Init(halCtx_t& hal, platform::RegisterBus* regs, smc0poolV_t* l0Chip, smc0poolV_t* l0Host);
// Statistics line since the previous one; `elapsed` in microseconds.
void hals0misc_ShowStats(halCtx_t& hal, uint64_t elapsed);
void hals0misc_Isr(halCtx_t& hal);
// One-second sample from the housekeeping timer: busy counters and the PLL check.
void hals0misc_Sample(halCtx_t& hal);
const char* hals0misc_EngineDump(halCtx_t& hal, const char* message);
// The card check of the fatal path: 0 when the card is gone, unlocked or not started.
int hals0misc_CheckHw(halCtx_t& hal);
void hals0misc_ReadChipMem(halCtx_t& hal, uint32_t* out, uint32_t srcZUrN, int32_t words);
void hals0misc_SetDwellTime(const halCtx_t& hal, uint32_t ticks);
void hals0misc_ClearDwellTime(const halCtx_t& hal);

// Called after a power-vs-frequency or power-vs-time record was sent; nothing to do here.
void hals0misc_PvfSentHook();
void hals0misc_PvtSentHook();
