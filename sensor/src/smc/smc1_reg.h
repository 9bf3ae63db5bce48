#pragma once

// Radio descriptors: what each registered radio can tune, which decimations it offers and its
// spurs. The radio module registers them once at start-up; they never change afterwards.

#include <cstdint>

#include "sensor/src/smc/smc1_reg_types.h"

struct smcEngine_t;

struct radDesc_t;

// Registered count.
int smc1reg_Count(smcEngine_t& engine);
// The radio registered n-th (0 first), or null.
smc1reg_t* smc1reg_Get(smcEngine_t& engine, int n);
// The first registered radio whose band [LBE, RBE] holds the frequency, or null.
smc1reg_t* smc1reg_Find(smcEngine_t& engine, uint32_t freqKhz);

void smc1reg_Add(smcEngine_t& engine, smc1reg_t* radio);

// Registration from the radio module's description: fills a static descriptor with the
// engine's fixed radio constants (40 MHz sampling, filters for DecRate 1..6, spur table) and
// adds it. Suitable for radEnv.regAdd.
void smc1reg_AddRad(smcEngine_t& engine, radDesc_t* rad);

// The spur table of the registered radios in the radio module's form (radEnv.spurs).
int smc1reg_RadSpurs(smcEngine_t& engine, const int32_t (**list)[2]);
