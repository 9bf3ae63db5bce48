/*
 * Keeps the module log in one function-local static shared by every caller, and registers it
 * unless its flag is already set.
 */
#include "sensor/src/smc/smc_log.h"

namespace {
const char* const smcLevels[] = {"Err", "Dwell", "Stats", "Except", "Req", "Event", "Pool", "Debug", nullptr};
}

deLog2Module_t* smc_LogModule()
{
    static deLog2Module_t log = {"SMC", smcLevels, {7, 0, 2, 2, 0, 0, 0, 0}, {0}, 0, nullptr};
    return &log;
}

void smc_LogRegister()
{
    if (!smc_LogModule()->registered)
        deLog2Register(smc_LogModule());
}
