#pragma once
// Making and ending the chip layer (its record: hal_ctx.h), and every part's functions for the
// layers above. The daemon's layer stack creates it with what the chip layer needs of the kernel
// and of the layers above (halIf_t) and owns it. Tests create a fresh one for every test.

#include <memory>

#include "sensor/src/hal/hal_ctx.h"
#include "sensor/src/hal/hal_env.h"
#include "sensor/src/hal/hals.h"
#include "sensor/src/hal/hals0_buf.h"
#include "sensor/src/hal/hals0_dma.h"
#include "sensor/src/hal/hals0_misc.h"
#include "sensor/src/hal/hals0_tmr.h"
#include "sensor/src/hal/smc0_pool.h"
#include "sensor/src/hal/wrap.h"
#include "sensor/src/hal/wrap_lock.h"
#include "sensor/src/hal/zurn.h"

// Ends a chip layer (its threads must have stopped): the memory map's pools give their
// descriptors back, the card closes with its device.
struct halEnd {
    void operator()(halCtx_t* hal) const;
};
using halOwner_t = std::unique_ptr<halCtx_t, halEnd>;

// Creates a fresh chip layer; its owner ends it.
halOwner_t hal_Create(const halIf_t& ifs);
