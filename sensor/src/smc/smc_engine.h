#pragma once
// The monitoring engine as one record: the daemon creates it with what the engine needs of the
// layers around it (the plug-ins of smc_plugins.h), and the engine's functions work on the
// engine created last until it is destroyed. Tests create a fresh engine for every test.

#include "sensor/src/smc/smc_plugins.h"

// What the engine is given at creation.
struct smcEngineIf_t {
    smcPlugins_t plugins;  // pulse detector, classifiers, PvT/PvF streams
};

struct smcEngine_t {
    smcEngineIf_t If;
};

// Creates a fresh engine, the current one from now on (the previous one ends).
smcEngine_t* smc_Create(const smcEngineIf_t& ifs);
// Ends the current engine.
void smc_Destroy();
// The current engine; the daemon stops when there is none.
smcEngine_t& smc_Engine();
