#include "sensor/src/smc/smc_log.h"

namespace {
const char* const smcLevels[] = {"Err", "Dwell", "Stats", "Except", "Req", "Event", "Pool", "Debug", nullptr};
}

deLog2Module_t smc_Log = {"SMC", smcLevels, {7, 0, 2, 2, 0, 0, 0, 0}, {0}, 0, nullptr};

void smc_LogRegister()
{
    if (!smc_Log.registered)
        deLog2Register(&smc_Log);
}
