#pragma once
// The layers under the monitoring engine wired to it: the chip layer, its blocks, dwell
// processing, the DSP call manager and radio control, each handing its upward calls to the
// engine. The daemon builds them this way, and so do the fixtures and benchmarks that run the
// engine on a card, so that they run what the daemon runs. The engine itself (smc_Create) comes
// after, with its plug-ins.

#include "sensor/src/dspm/dspm_main.h"
#include "sensor/src/dwell/dspm_test.h"
#include "sensor/src/hal/hal_env.h"

// What the stack takes from the program around it.
struct smcStackEnv_t {
    halEnv_t kernel;                                  // logs, fatal path, priorities, sleeping, watchdog, dumps
    dspmtest_env_t captures;                          // the capture service; none by default
    // Frees a finished call: those the classifiers own go back to their pool. Unset: delete.
    void (*freeCall)(dspm_call_t* call) = nullptr;
};

struct halCtx_t;

// Creates the stack's layers, the current ones from now on. Returns the chip layer, which the
// engine is given (smcEngineIf_t::hal).
halCtx_t* smcStack_Create(const smcStackEnv_t& env);
// Ends them in the reverse order (their threads must have stopped).
void smcStack_Destroy();
