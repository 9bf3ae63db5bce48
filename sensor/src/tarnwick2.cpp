#include "sensor/src/hal/hal_daemon.h"
#include "sensor/src/kernel/main.h"

int main(int argc, char** argv)
{
    halDaemonInstall();
    return mainRun(argc, argv);
}
