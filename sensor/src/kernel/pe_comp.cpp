/*
 * Keeps a table indexed by component id and tracks which component is running on the current
 * thread. peComponentInit must build the table before registration, which is refused once
 * peComponentsStarted sets the start flag. The same flag decides where the active id lives: one
 * shared slot before it, then a slot in each task, with one more for threads outside tasks.
 * Message code compares the active id with a message's owner, so code that calls into a component
 * sets it first and clears or restores it afterwards.
 */
#include "sensor/src/kernel/pe_comp.h"

#include "sensor/src/kernel/ki_kernel.h"
#include "sensor/src/kernel/ki_mem.h"
#include "sensor/src/kernel/ki_task.h"

#include <atomic>

struct peCompState {
    std::atomic<int> fUserInitialized{0};
    peComponentId_t maxCompId = 0;
    peComponent_t* pComponentTable = nullptr;
    int numComponents = 0;
    peComponentId_t initActive = PE_COMP_ID_NONE;    // before peStart
    peComponentId_t nonTaskActive = PE_COMP_ID_NONE; // threads that are not tasks
};

peCompState* peCompStateNew() { return new peCompState; }
void peCompStateFree(peCompState* state) { delete state; }

namespace {

peCompState& P() { return *kiParts().components; }

} // namespace

void peComponentInit(peComponentId_t maxCompId)
{
    PE_ASSERT(maxCompId <= (peComponentId_t)0x0FFE);
    // Ids run from 0 to maxCompId inclusive, hence one entry more than the highest id: maxCompId 9
    // takes 10 entries.
    auto* table = static_cast<peComponent_t*>(
        kiMemAllocArray(sizeof(peComponent_t), maxCompId + 1u, kiMemGetInitPool()));
    PE_ASSERT_T(table != nullptr, "peEnv.componentEnv.pComponentTable != ((void *)0)");
    for (uint32_t i = 0; i <= maxCompId; i++) {
        table[i].objectType = PE_TAG_COMP;
        table[i].compId = (peComponentId_t)i;
        table[i].taskId = PE_TASK_ID_NONE;
    }
    P().initActive = P().nonTaskActive = PE_COMP_ID_NONE;
    P().pComponentTable = table;
    P().maxCompId = maxCompId;
}

void peComponentsStarted() { P().fUserInitialized = 1; }
int peIsUserInitialized() { return P().fUserInitialized; }
peComponentId_t peComponentGetMaxId() { return P().maxCompId; }

void peComponentReset()
{
    peCompState& p = P();
    p.fUserInitialized = 0;
    p.pComponentTable = nullptr;
    p.numComponents = 0;
    p.maxCompId = 0;
    p.initActive = p.nonTaskActive = PE_COMP_ID_NONE;
}

// Fills the entry once, then runs initFn with the component marked active, so that it can allocate
// and send messages as itself. Returns initFn's result, or the entry's address as an integer when
// there is no initFn.
intptr_t peComponentRegister(peComponentId_t compId, const peComponentDef_t* pDef, peTaskId_t taskId,
                             peMemPoolId_t poolId, const char* name, void* context)
{
    PE_ASSERT_T(P().fUserInitialized == 0, "peEnv.fUserInitialized == 0");
    PE_ASSERT_T(compId <= P().maxCompId, "(compId) <= peEnv.componentEnv.maxCompId");
    PE_ASSERT_T(poolId <= kiMemGetMaxPoolId(), "(poolId) <= kiEnv.memEnv.maxPoolId");
    peComponent_t* c = peComponentVerifyIdGetPtr(compId);
    PE_ASSERT_T(c->fAllocated == 0, "peComponentVerifyIdGetPtr(compId)->fAllocated == 0");
    c->fAllocated = 1;
    c->pDef = pDef;
    c->name = name;
    c->taskId = taskId;
    c->poolId = poolId;
    c->context = context;
    P().numComponents++;
    if (!pDef || !pDef->initFn)
        return reinterpret_cast<intptr_t>(c);
    peComponentId_t* active = peGetActiveCompIdPtr();
    *active = compId;
    int rc = pDef->initFn(compId, context);
    *active = PE_COMP_ID_NONE;
    return rc;
}

// An entry that was never registered passes too: only the id range, the type tag and the array
// banner are checked. Callers that need a registered component must test fAllocated themselves.
peComponent_t* peComponentVerifyIdGetPtr(peComponentId_t compId)
{
    PE_ASSERT_T(compId <= P().maxCompId, "compId <= peEnv.maxCompId");
    PE_ASSERT_T(P().pComponentTable != nullptr, "peEnv.pComponentTable != nullptr");
    peComponent_t* c = &P().pComponentTable[compId];
    PE_ASSERT_T(c->objectType == PE_TAG_COMP,
                "pComponent->objectType == ((peObjectType_t)('C' + ('O' << 8) + ('M' << 16) + ('P' << 24)))");
    PE_ASSERT_T(kiMemCheckArrayElementRedlineBanner(c, sizeof(peComponent_t)),
                "kiMemCheckArrayElementRedlineBanner ( pComponent, sizeof(peComponent_t))");
    return c;
}

peComponentId_t* peGetActiveCompIdPtr()
{
    if (!P().fUserInitialized)
        return &P().initActive;
    if (kiTask_t* t = kiTaskGetCurrent())
        return &t->activeComp;
    return &P().nonTaskActive;
}

// An id beyond the table gives 0 instead of an assertion. A component without a task passes on
// whichever thread asks, because peMsgSend runs it on the sender's thread.
int peComponentCheckActiveId(peComponentId_t compId)
{
    if (compId > P().maxCompId)
        return 0;
    peComponent_t* c = peComponentVerifyIdGetPtr(compId);
    if (c->taskId == PE_TASK_ID_NONE)
        return 1;
    return *peGetActiveCompIdPtr() == compId;
}

peTaskId_t peComponentGetTaskId(peComponentId_t compId) { return peComponentVerifyIdGetPtr(compId)->taskId; }
peMemPoolId_t peComponentGetPoolId(peComponentId_t compId) { return peComponentVerifyIdGetPtr(compId)->poolId; }

peMemPoolId_t peComponentSetPoolId(peComponentId_t compId, peMemPoolId_t poolId)
{
    peComponent_t* c = peComponentVerifyIdGetPtr(compId);
    peMemPoolId_t old = c->poolId;
    c->poolId = poolId;
    return old;
}
