#pragma once

// Interrupt causes, the handlers of the blocks above and the interrupt service's state
// (hals0_misc.h).

#include <cstdint>
#include <functional>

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

// The interrupt service's and statistics' part of the chip layer (hal_ctx.h).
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
