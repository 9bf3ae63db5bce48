#pragma once

// Shared records of the chip layer.

#include <cstdint>

#include "platform/card/RegisterBus.h"

// Chip-wide values: the chip version and the chip-timer conversion that the first radio
// registration sets (one microsecond is kTmrCvtDiv / kTmrCvtMul ticks).
struct halsext_t {
    uint32_t ZUrN_Ver;    // chip version register
    uint32_t kTmrCvtMul;  // radio fftDiv x 4
    uint32_t kTmrCvtDiv;  // radio SampleRate x fftMult
    uint32_t kMaxUs;      // 0x7FFFFFFF / kTmrCvtDiv
    uint32_t kMaxTicks;   // 0x7FFFFFFF / kTmrCvtMul
};

struct hals0tmr_t;
constexpr int HALS_NTMR = 32;

// The chip layer's control block (timer part).
struct hals_t {
    hals0tmr_t* Timers[HALS_NTMR];  // armed timers by When, equal When in arming order
    int nTimers;                     // armed timers
    uint64_t Tstmp;                  // chip time of the last timer interrupt
};

// Chip registers of the timer service.
constexpr uint32_t ZURN_CLOCK_COUNTER = 0x80C;
constexpr uint32_t ZURN_TIMER_COMPARE = 0x810;
