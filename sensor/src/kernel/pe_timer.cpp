/*
 * Puts an ownership check in front of the kernel timer functions. Creation binds a timer to a
 * component and to that component's task; starting, stopping, deleting and changing the period
 * first pass checkOwner, then go on to the ki call. Reading the user data or the clock is
 * unchecked.
 */
#include "sensor/src/kernel/pe_timer.h"

#include "sensor/src/kernel/ki_timer.h"
#include "sensor/src/kernel/pe_comp.h"

namespace {

void checkOwner(peTimerHandle_t h)
{
    PE_ASSERT_T(peComponentCheckActiveId(kiTimerGetPeMgt(h)->compId),
                "peComponentCheckActiveId (kiTimerGetPeMgt(hTimer)->compId)");
}

} // namespace

peTimerHandle_t peTimerCreate(uint32_t ticks, int type, int startNow, peComponentId_t compId, void* userData)
{
    PE_ASSERT_T(peComponentCheckActiveId(compId), "peComponentCheckActiveId (compId)");
    peTaskId_t task = peComponentGetTaskId(compId);
    // A timer needs a task to live on, so a component without one ends in peFatalError here.
    PE_ASSERT(task != PE_TASK_ID_NONE);
    return kiTimerCreate(ticks, type, startNow, task, compId, userData);
}

void peTimerStart(peTimerHandle_t h)
{
    checkOwner(h);
    kiTimerStart(h);
}

void peTimerRestart(peTimerHandle_t h)
{
    checkOwner(h);
    // Stopping first lets a timer that is already running begin again.
    kiTimerStop(h);
    kiTimerStart(h);
}

void peTimerStop(peTimerHandle_t h)
{
    checkOwner(h);
    kiTimerStop(h);
}

void peTimerDelete(peTimerHandle_t h)
{
    checkOwner(h);
    kiTimerDelete(h);
}

void peTimerSetPeriod(peTimerHandle_t h, uint32_t ticks, int restart)
{
    checkOwner(h);
    kiTimerSetPeriod(h, ticks, restart);
}

void* peTimerGetUserData(peTimerHandle_t h) { return kiTimerGetPeMgt(h)->userData; }
uint32_t peTimeToTicks(int unit, uint32_t value) { return kiTimeToTicks(unit, value); }
uint32_t peGetSysTicks() { return kiTimerGetTicks(); }
uint32_t peGetTicksPerSec() { return kiTimerGetTicksPerSec(); }
