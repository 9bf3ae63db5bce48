#pragma once

// Chip timer records and the timer service's state (hals0_tmr.h).

#include <cstdint>

constexpr uint32_t hals0tmr_state_idle = 0;
constexpr uint32_t hals0tmr_state_arm = 1;
constexpr uint32_t hals0tmr_state_expired = 2;
constexpr uint32_t hals0tmr_state_cancel = 3;

// A timer record, owned by its user.
struct hals0tmr_t {
    uint32_t User;                       // the user's word
    void (*Callback)(hals0tmr_t* tmr);   // called when it fires or is cancelled
    uint64_t When;                       // chip time it is due
    uint32_t State;                      // hals0tmr_state_*
};

struct halCtx_t;

// A timer of the chip layer's own: its callback finds the chip layer through the record.
struct hals0tmrOwned_t {
    hals0tmr_t tmr;  // first: the record the callback is given
    halCtx_t* hal;   // the chip layer the timer belongs to
};
inline halCtx_t& hals0tmr_Owner(hals0tmr_t* tmr) { return *reinterpret_cast<hals0tmrOwned_t*>(tmr)->hal; }

// The timer service's part of the chip layer (hal_ctx.h).
struct hals0tmrState_t {
    uint32_t tmrExt = 0;  // (high part << 8) | top byte of the counter at the last check
    uint64_t tick1s = 0;  // ticks of one second, 10 ms and 10 us
    uint64_t tick10ms = 0;
    uint64_t tick10us = 0;
    hals0tmrOwned_t housekeeping{};  // the one-second timer
    // Work of the one-second timer besides the clock check (the chip statistics sample and
    // the DMA watchdog); set by the chip's start-up.
    void (*housekeepingWork)(halCtx_t& hal) = nullptr;
};
