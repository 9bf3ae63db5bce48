#pragma once
// The check SMC L2's dispatch and stream registry share: a failed one stops the daemon under
// the engine's module name, so crash reports read the same whichever file tripped it.

#include "sensor/src/kernel/pe_types.h"

#define SMC2_ASSERT(cond)                                   \
    do {                                                    \
        if (!(cond))                                        \
            peFatalError("smc2_demux", __LINE__, 0, #cond); \
    } while (0)
