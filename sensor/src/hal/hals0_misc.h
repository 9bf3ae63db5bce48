#pragma once

// The chip as a whole: interrupt dispatch, engine error reports, the card check of the
// fatal path, chip-memory reads and the dwell timer.

#include <cstdint>

#include "platform/card/RegisterBus.h"
#include "sensor/src/hal/smc0_poolv.h"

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

// Handlers of the blocks that the monitoring engine and the DSP call manager own; their
// start-up fills these in (unset ones do nothing, or report no call for engineDeath).
struct hals0miscHandlers_t {
    void (*bufIrq)(int buffer);    // hals0buf_Irq
    void (*dwellIrq)();            // smc0sched_DwellIrq
    void (*sbIrq)();               // hals0sb_Irq
    int (*engineDeath)();          // dspm_EngineDeath: the executing call's function index, or -1
    void (*randomAdd)(uint16_t v); // random pool
    // Counters of the chip blocks for the statistics line.
    uint32_t (*sbUnits)();         // SB capture volume, 32-byte units
    uint32_t (*fftCount)();        // FFTs done
    uint8_t (*pdHwm)();            // PD high-water mark
};
extern hals0miscHandlers_t hals0misc_handlers;

// Statistics counters the interrupt service keeps.
extern uint32_t hals0misc_irqWithCause;
extern uint32_t hals0misc_irqWithoutCause;

// Engine busy totals, extended from the 16-bit hardware counters, and the sample time base
// (chip time >> HALS_STAT_SHIFT, the unit the busy counters count in).
constexpr unsigned HALS_STAT_SHIFT = 10;
extern uint32_t hals0misc_busyTotal[2];
extern uint32_t hals0misc_sampleTime;

// Chip start-up: version, PLL, memory, data buffers, timers, DMA, interrupt enables.
void hals0misc_Init(platform::RegisterBus* regs, smc0poolV_t* l0Chip, smc0poolV_t* l0Host);
// Statistics line since the previous one; `elapsed` in microseconds.
void hals0misc_ShowStats(uint64_t elapsed);
void hals0misc_Isr();
// One-second sample from the housekeeping timer: busy counters and the PLL check.
void hals0misc_Sample();
const char* hals0misc_EngineDump(const char* message);
int hals0misc_CheckHw();
void hals0misc_ReadChipMem(uint32_t* out, uint32_t srcZUrN, int32_t words);
void hals0misc_SetDwellTime(uint32_t ticks);
void hals0misc_ClearDwellTime();
// Called after a power-vs-frequency or power-vs-time record was sent; nothing to do here.
void hals0misc_PvfSentHook();
void hals0misc_PvtSentHook();
void hals0misc_ResetForTest();  // the one-shot engine report and the window state
