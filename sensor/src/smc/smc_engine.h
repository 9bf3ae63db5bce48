#pragma once
// The monitoring engine as one record: the scheduler's control block (smcCB) and every part's
// state beside it, with what the engine is given of the layers around it at creation: the
// plug-ins (smc_plugins.h) and the services of the daemon. The daemon creates it (smc_create.h)
// and hands it to every function that works on it; tests create a fresh engine for every test.

#include "sensor/src/smc/smc0_sched_types.h"
#include "sensor/src/smc/smc1_reg_types.h"
#include "sensor/src/smc/smc1_sched_types.h"
#include "sensor/src/smc/smc2_aq_types.h"
#include "sensor/src/smc/smc2_cmd_types.h"
#include "sensor/src/smc/smc2_demux_types.h"
#include "sensor/src/smc/smc2_mon_types.h"
#include "sensor/src/smc/smc2_plist_types.h"
#include "sensor/src/smc/smc2_strm_types.h"
#include "sensor/src/smc/smc_plugins.h"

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
    smcRadioIf_t radio;     // tuning
    smc0schedIf_t sched;    // run flag, wake message, random pool, data buffers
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

// The engine its kernel components (SMC L0, SMC L2) and console commands are given as context.
inline smcEngine_t& smc_EngineOf(void* context) { return *static_cast<smcEngine_t*>(context); }
