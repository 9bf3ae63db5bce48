#pragma once
// The chip layer as one record: card access, chip-wide values, the engine lock with gain and
// LED state and the memory map's pools, chip timers, data buffers, DMA and the interrupt
// statistics. The chip layer's functions take it (its timers, pools and data descriptors find
// it in their records). It holds only the parts' records (the *_types.h headers), so each part
// includes it without the others' functions.

#include <cstdint>
#include <functional>

#include "platform/card/RegisterBus.h"
#include "sensor/src/hal/hal_env_types.h"
#include "sensor/src/hal/hals.h"
#include "sensor/src/hal/hals0_buf_types.h"
#include "sensor/src/hal/hals0_dma_types.h"
#include "sensor/src/hal/hals0_misc_types.h"
#include "sensor/src/hal/hals0_tmr_types.h"
#include "sensor/src/hal/smc0_pool_types.h"
#include "sensor/src/hal/wrap_types.h"
#include "sensor/src/hal/zurn_types.h"

// What the chip layer calls outside itself; unset entries are skipped.
struct halIf_t {
    halEnv_t env;                // logs, fatal path, priorities, watchdog, dump hooks
    wrapEngineIf_t engine;       // engine, call manager and classifier steps of start-up and dump
    hals0miscIf_t blocks;        // interrupt handlers and counters of the blocks above
    // A dwell's data copies are done (dwells in completion order): smc0sched_DwellDone.
    void (*dwellDone)(hals0bufDwell_t* dwell) = nullptr;
    // The completion's turn of the DSP call manager's input copies: dspm_DmaIn.
    std::function<void()> dmaIn;
};

struct halCtx_t {
    halIf_t If;
    zurnState_t zurn;                     // card access
    halsext_t halsext{};                  // chip-wide values
    hals_t timers{};                      // armed chip timers
    platform::RegisterBus* regs = nullptr;  // the chip register window; set when the chip starts
    hals0tmrState_t tmr;
    wrapState_t wrap;
    smc0poolState_t pools;
    hals0bufState_t buf;
    hals0dmaState_t dma;
    hals0miscState_t misc;
};

// A chip register of chip layer `hal` (its register window is set when the chip starts).
inline uint32_t halRegRead(const halCtx_t& hal, uint32_t offset) { return hal.regs->read32(offset); }
inline void halRegWrite(const halCtx_t& hal, uint32_t offset, uint32_t value) { hal.regs->write32(offset, value); }

