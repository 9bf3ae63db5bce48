/*
 * Holds the running kernel's pointer; setting a new one requires null to be set first.
 */
#include "sensor/src/kernel/ki_kernel.h"

#include "sensor/src/kernel/pe_types.h"

kiParts_t* kiRunning = nullptr;

void kiKernelSet(kiParts_t* parts)
{
    PE_ASSERT_T(!parts || !kiRunning, "one kernel at a time");
    kiRunning = parts;
}

void kiNoKernel() { peFatalError(__FILE__, __LINE__, 0, "no kernel"); }
