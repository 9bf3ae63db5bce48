#include "sensor/src/hal/hal_capture.h"
#include "sensor/src/hal/hal_daemon.h"
#include "sensor/src/kernel/main.h"
#include "sensor/src/smc/smc_daemon.h"

int main(int argc, char** argv)
{
    halDaemonInstall();
    smcDaemonInstall();
    halCaptureInstall();  // the engine's capture requests, once its hooks exist
    return mainRun(argc, argv);
}
