#pragma once
// The monitoring engine as one record: the scheduler's control block (smcCB) and every part's
// state beside it, with what the engine is given of the layers around it at creation: the
// plug-ins (smc_plugins.h) and the services of the daemon. The daemon creates it and hands it to
// every function that works on it; tests create a fresh engine for every test.

#include "sensor/src/smc/smc0_sched.h"
#include "sensor/src/smc/smc1_reg.h"
#include "sensor/src/smc/smc1_sched.h"
#include "sensor/src/smc/smc2_aq.h"
#include "sensor/src/smc/smc2_cmd.h"
#include "sensor/src/smc/smc2_demux.h"
#include "sensor/src/smc/smc2_mon.h"
#include "sensor/src/smc/smc2_plist.h"
#include "sensor/src/smc/smc2_strm.h"
#include "sensor/src/smc/smc_plugins.h"

#include <memory>

struct nsiCtx_t;
struct halCtx_t;
struct halsBlocks_t;
struct dwellCtx_t;
struct dspmCtx_t;

// What the engine is given at creation; unset entries are skipped or take the defaults each
// interface notes.
struct smcEngineIf_t {
    nsiCtx_t* nsi = nullptr;  // the NSI server; null (tests): records are not counted, no one is master
    halCtx_t* hal = nullptr;  // the chip layer: its gain and pause state
    halsBlocks_t* blocks = nullptr;  // the chip blocks each dwell sets up and ends
    dwellCtx_t* dwell = nullptr;     // dwell processing: statistics and RER records
    dspmCtx_t* dspm = nullptr;       // the DSP call manager: the classifiers' and streams' calls
    smcPlugins_t plugins;   // pulse detector, classifiers, PvT/PvF streams
    smc0schedIf_t sched;    // run flag, wake message, random pool, tuning, data buffers
    smc1schedIf_t sched1;   // air quality, pulse lists and test captures at admission and release; tables
    smc2demuxIf_t demux;    // call manager, chip statistics, load byte, console commands
    smc2monIf_t mon;        // record memory, captures
    smc2cmdIf_t cmd;        // where command answers go
    smc2aqIf_t aq;          // air-quality record memory
};

struct smcEngine_t {
    smcEngineIf_t If;
    smcCB_t smcCB{};            // the scheduler control block
    smc0schedState_t sched;
    smc1regState_t reg;
    smc2demuxState_t demux;
    smc2strmState_t strm;
    smc2aqState_t aq;
    smc2cmdState_t cmd;
    smc2monState_t mon;
    smc2plistState_t plist;
};

// The engine's own parts wired into one another: air quality and the pulse lists at a
// schedule's admission and a dwell's release, the test captures, the console commands. The
// daemon starts from these and adds its services; tests of one part may leave the others out.
smcEngineIf_t smc_EngineOwnParts();

// Ends an engine: its scheduler timer is cancelled and its pools given back (the engine lock is
// taken; its threads must have stopped).
struct smcEngineEnd {
    void operator()(smcEngine_t* engine) const;
};
using smcEngineOwner_t = std::unique_ptr<smcEngine_t, smcEngineEnd>;

// Creates a fresh engine, owned by the caller.
smcEngineOwner_t smc_Create(const smcEngineIf_t& ifs);
// The engine its kernel components (SMC L0, SMC L2) and console commands are given as context.
inline smcEngine_t& smc_EngineOf(void* context) { return *static_cast<smcEngine_t*>(context); }
