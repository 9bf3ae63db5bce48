#include "sensor/src/kernel/main.h"

int main(int argc, char** argv)
{
    return mainRun(argc, argv);
}
