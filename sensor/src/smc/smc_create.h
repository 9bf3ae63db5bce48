#pragma once
// Making and ending an engine. Kept apart from the engine record (smc_engine.h), which every part
// includes, because making one wires the parts' own functions into it.

#include "sensor/src/smc/smc_engine.h"

#include <memory>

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
