#pragma once
// The monitoring engine's own module log ("SMC"). Levels: 0 errors, 1 dwells, 2 statistics,
// 3 exceptions, 4 requests, 5 device events, 6 pool failures, 7 debug.

#include "sensor/src/kernel/de_log2.h"

// The log, process-wide like every module log of the daemon.
deLog2Module_t* smc_LogModule();

// Registers the log on first use (idempotent).
void smc_LogRegister();
