/*
 * Builds the state of every kernel part, publishes the set through kiKernelSet and takes it all
 * down again in the destructor. The parts find their state through that published pointer, so it
 * is set once the set is complete and cleared only after the shutdown and reset calls, before the
 * states are freed.
 */
#include "sensor/src/kernel/Kernel.h"

#include "sensor/src/kernel/de_cmd.h"
#include "sensor/src/kernel/de_crash.h"
#include "sensor/src/kernel/de_log2.h"
#include "sensor/src/kernel/ki_crit.h"
#include "sensor/src/kernel/ki_mem.h"
#include "sensor/src/kernel/ki_task.h"
#include "sensor/src/kernel/ki_taskwd.h"
#include "sensor/src/kernel/ki_timer.h"
#include "sensor/src/kernel/pe_comp.h"
#include "sensor/src/kernel/pe_fatal.h"
#include "sensor/src/kernel/pe_handle.h"
#include "sensor/src/kernel/pe_main.h"
#include "sensor/src/kernel/pe_msg.h"
#include "sensor/src/kernel/penetLinux.h"

Kernel::Kernel()
{
    PE_ASSERT_T(!kiKernel(), "one kernel at a time");
    parts_.mem = kiMemStateNew();
    parts_.crit = kiCritStateNew();
    parts_.handles = peHandleStateNew();
    parts_.tasks = kiTaskStateNew();
    parts_.timers = kiTimerStateNew();
    parts_.watchdog = kiWdStateNew();
    parts_.components = peCompStateNew();
    parts_.messages = peMsgStateNew();
    parts_.logs = deLogStateNew();
    parts_.commands = deCmdStateNew();
    parts_.crash = crashStateNew();
    parts_.fatal = peFatalStateNew();
    parts_.penet = penetStateNew();
    // The sink points at a member of this object, which is one reason a Kernel must stay where it
    // was built.
    parts_.sink = &diagnostics_;
    parts_.ticks = kiTimerGetTicks;
    kiKernelSet(&parts_);
}

Kernel::~Kernel()
{
    // Threads end first, because they may still use the states that are reset and freed below.
    peShutdown();
    // The logs last: the others' modules leave the list of logs here.
    deCmdReset();
    penetReset();
    crashReset();
    deLog2Reset();
    // Clearing the pointer also lets a later Kernel pass the constructor's assertion.
    kiKernelSet(nullptr);
    penetStateFree(parts_.penet);
    peFatalStateFree(parts_.fatal);
    crashStateFree(parts_.crash);
    deCmdStateFree(parts_.commands);
    deLogStateFree(parts_.logs);
    peMsgStateFree(parts_.messages);
    peCompStateFree(parts_.components);
    kiWdStateFree(parts_.watchdog);
    kiTimerStateFree(parts_.timers);
    kiTaskStateFree(parts_.tasks);
    peHandleStateFree(parts_.handles);
    kiCritStateFree(parts_.crit);
    kiMemStateFree(parts_.mem);
}
