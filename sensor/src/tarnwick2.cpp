/*
 * Installs the HAL and SMC daemon parts before mainRun takes over.
 */
#include "sensor/src/hal/hal_daemon.h"
#include "sensor/src/kernel/main.h"
#include "sensor/src/smc/smc_daemon.h"

int main(int argc, char** argv)
{
    halDaemonInstall();
    smcDaemonInstall();
    return mainRun(argc, argv);
}
