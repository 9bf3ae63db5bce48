#pragma once
// The monitoring engine on the layers under it, as the daemon wires them: the chip layer, its
// blocks, dwell processing, the DSP call manager and radio control, each handing its upward
// calls to the engine, then the engine itself once its plug-ins exist. One record makes them in
// that order and ends them in the reverse one. The daemon makes one, and so do the fixtures that
// run the engine on a card, so that they run what the daemon runs.

#include "sensor/src/dspm/dspm_main.h"
#include "sensor/src/dwell/dspm_test.h"
#include "sensor/src/hal/hal.h"
#include "sensor/src/blocks/hals0_blocks.h"
#include "sensor/src/smc/smc_create.h"

#include <functional>
#include <memory>

// What the stack takes from the program around it.
struct smcStackEnv_t {
    halEnv_t kernel;                                  // logs, fatal path, priorities, sleeping, watchdog, dumps
    dspmtest_env_t captures;                          // the capture service; none by default
    // Frees a finished call: those the classifiers own go back to their pool. Unset: delete.
    std::function<void(dspm_call_t* call)> freeCall;
};

struct halCtx_t;
struct halIf_t;
struct dwellCtx_t;
struct radCtx_t;

class SmcStack {
public:
    // Makes the layers.
    explicit SmcStack(const smcStackEnv_t& env);
    // Ends the engine, then the layers from the top down; their threads must have stopped.
    ~SmcStack();
    // Makes the engine on the layers (`engine.hal`, `.blocks`, `.dwell`, `.dspm` and `.radio` are set to those made here); the
    // plug-ins in `engine` are made before it and end after it.
    smcEngine_t& engineCreate(smcEngineIf_t engine);
    // Ends the engine, before its plug-ins end; the layers stay.
    void engineEnd();
    SmcStack(const SmcStack&) = delete;
    SmcStack& operator=(const SmcStack&) = delete;

    halCtx_t& hal() const { return *hal_; }
    halsBlocks_t& blocks() const { return *blocks_; }
    dwellCtx_t& dwell() const { return *dwell_; }
    dspmCtx_t& dspm() const { return *dspm_; }
    radCtx_t& radio() const { return *radio_; }
    smcEngine_t& engine() const { return *engine_; }

private:
    halIf_t chipLayer(const halEnv_t& kernel);

    halOwner_t hal_;
    std::unique_ptr<halsBlocks_t> blocks_;
    std::unique_ptr<dwellCtx_t> dwell_;
    dspmCtx_t* dspm_ = nullptr;
    std::unique_ptr<radCtx_t> radio_;
    smcEngineOwner_t engine_;
};
