#pragma once
// The chip layer as one record: card access, chip-wide values, the engine lock with gain and
// LED state and the memory map's pools, chip timers, data buffers, DMA and the interrupt
// statistics. The daemon's layer stack creates it with what the chip layer needs of the kernel
// and of the layers above (halIf_t) and owns it; the chip layer's functions take it (its timers,
// pools and data descriptors find it in their records). Tests create a fresh one for every test.

#include <memory>

#include "sensor/src/hal/hal_env.h"
#include "sensor/src/hal/hals.h"
#include "sensor/src/hal/hals0_buf.h"
#include "sensor/src/hal/hals0_dma.h"
#include "sensor/src/hal/hals0_misc.h"
#include "sensor/src/hal/hals0_tmr.h"
#include "sensor/src/hal/smc0_pool.h"
#include "sensor/src/hal/wrap.h"
#include "sensor/src/hal/zurn.h"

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

// Ends a chip layer (its threads must have stopped): the memory map's pools give their
// descriptors back, the card closes with its device.
struct halEnd {
    void operator()(halCtx_t* hal) const;
};
using halOwner_t = std::unique_ptr<halCtx_t, halEnd>;

// Creates a fresh chip layer; its owner ends it.
halOwner_t hal_Create(const halIf_t& ifs);
