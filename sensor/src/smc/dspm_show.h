#pragma once
// Diagnostics of the DSP call manager over the scheduler's dwells: the scheduler state and the
// held and current dwells. Part of the monitoring engine, whose records they read.

#include <cstdint>

struct smc0dwell_t;
struct smcEngine_t;

// "SchedState=..." then the hold list ("HOLD") and the current dwell ("CURR").
void dspm_ShowSched(smcEngine_t& engine, uint64_t now);
// One line per dwell of a list (chained through next).
void dspm_ShowDwells(smc0dwell_t* list, uint64_t now, const char* name);
