/*
 * Turns object pointers into 32-bit handles that can be checked for staleness, and counts the
 * references to each object. The low half of a handle is a table index, the high half a token that
 * advances on allocation and when the object changes hands. peHandleAlloc takes an entry from the
 * free list, and peHandleRelease puts it back when the last reference goes; freeing the object's
 * memory is left to the caller. One lock guards the free list and another in each entry guards its
 * references and token changes; the two are not held together.
 */
#include "sensor/src/kernel/pe_handle.h"

#include "sensor/src/kernel/ki_kernel.h"
#include "sensor/src/kernel/ki_log.h"
#include "sensor/src/kernel/ki_mem.h"

#include <cstring>
#include <new>

namespace {

// Free entries form a queue linked by index, with both ends at 0xFFFF when it is empty. Entries
// are taken at the head and returned at the tail, so a released index waits behind the other free
// ones before it is used again.
struct peHandleEnv_t {
    peHandleMgt_t* pHandleMgtTable = nullptr;
    uint32_t maxIndex = 0;
    uint16_t freeHead = PE_HANDLE_NO_INDEX;
    uint16_t freeTail = PE_HANDLE_NO_INDEX;
    uint32_t freeCount = 0;
    uint32_t lowFreeCount = 0;
    peMsgStats_t* pMsgStatsTable = nullptr;
    peComponentId_t maxCompId = 0;
};

} // namespace

struct peHandleState {
    peHandleEnv_t handleEnv;
    std::mutex tableLock;
};

peHandleState* peHandleStateNew() { return new peHandleState; }
void peHandleStateFree(peHandleState* state) { delete state; }

namespace {

peHandleState& H() { return *kiParts().handles; }

uint32_t ticksNow()
{
    uint32_t (*ticks)() = kiParts().ticks;
    return ticks ? ticks() : 0;
}

// Token 0 is skipped on the wrap (0xFFFF goes to 1), so a handle in use is not 0 even at index 0,
// and 0 can stand for no handle.
peHandleToken_t nextToken(peHandleToken_t t) { return t == 0xFFFF ? 1 : (peHandleToken_t)(t + 1); }

peHandleMgt_t* entryOf(peHandle_t h) { return &H().handleEnv.pHandleMgtTable[h & 0xFFFF]; }

} // namespace

void peHandleInit(peComponentId_t maxCompId)
{
    H().handleEnv = peHandleEnv_t{};
    H().handleEnv.maxCompId = maxCompId;
    // Both tables come from pool 1, so that pool must exist before this call; peInit creates it
    // just before.
    void* mem = kiMemAlloc(PE_HANDLE_COUNT * sizeof(peHandleMgt_t), 1);
    PE_ASSERT_T(mem != nullptr, "peEnv.handleEnv.pHandleMgtTable != ((void *)0)");
    auto* table = static_cast<peHandleMgt_t*>(mem);
    for (uint32_t i = 0; i < PE_HANDLE_COUNT; i++) {
        // The pool hands out raw memory and each entry holds a mutex, so the entry is constructed
        // in place. peHandleReset runs the matching destructors.
        auto* e = new (&table[i]) peHandleMgt_t{};
        e->objectType = PE_TAG_FREE;
        e->owner = PE_COMP_ID_NONE;
        e->token = 0;
        e->nextFree = i + 1 < PE_HANDLE_COUNT ? (uint16_t)(i + 1) : PE_HANDLE_NO_INDEX;
    }
    H().handleEnv.pHandleMgtTable = table;
    H().handleEnv.maxIndex = PE_HANDLE_COUNT - 1;
    H().handleEnv.freeHead = 0;
    H().handleEnv.freeTail = PE_HANDLE_COUNT - 1;
    H().handleEnv.freeCount = H().handleEnv.lowFreeCount = PE_HANDLE_COUNT;
    uint32_t statsBytes = (H().handleEnv.maxCompId + 1u) * sizeof(peMsgStats_t);
    H().handleEnv.pMsgStatsTable = static_cast<peMsgStats_t*>(kiMemAlloc(statsBytes, 1));
    PE_ASSERT_T(H().handleEnv.pMsgStatsTable != nullptr, "peEnv.handleEnv.pMsgStatsTable != ((void *)0)");
    std::memset(H().handleEnv.pMsgStatsTable, 0, statsBytes);
}

void peHandleReset()
{
    if (H().handleEnv.pHandleMgtTable)
        for (uint32_t i = 0; i < PE_HANDLE_COUNT; i++)
            H().handleEnv.pHandleMgtTable[i].~peHandleMgt_t();
    H().handleEnv = peHandleEnv_t{};
}

uint32_t peHandleFreeCount() { return H().handleEnv.freeCount; }

// Returns 0 when no entry is free. The first allocation takes index 0 and moves its token from 0
// to 1, which gives the handle 0x00010000.
peHandle_t peHandleAlloc(void* object, peObjectType_t objectType, peComponentId_t ownerCompId)
{
    std::lock_guard<std::mutex> g(H().tableLock);
    if (H().handleEnv.freeCount == 0)
        return 0;
    uint16_t idx = H().handleEnv.freeHead;
    peHandleMgt_t* e = &H().handleEnv.pHandleMgtTable[idx];
    PE_ASSERT_T(e->refCnt == 0 && e->objectType == PE_TAG_FREE, "retCode == 0");
    H().handleEnv.freeHead = e->nextFree;
    if (H().handleEnv.freeHead == PE_HANDLE_NO_INDEX)
        H().handleEnv.freeTail = PE_HANDLE_NO_INDEX;
    if (--H().handleEnv.freeCount < H().handleEnv.lowFreeCount)
        H().handleEnv.lowFreeCount = H().handleEnv.freeCount;
    e->nextFree = PE_HANDLE_NO_INDEX;
    e->token = nextToken(e->token);
    e->refCnt = 1;
    // With no extra references the token window is one wide, so a handle left from the entry's
    // last use fails peHandleVerify.
    e->count = 0;
    e->object = object;
    e->objectType = objectType;
    e->owner = ownerCompId;
    e->lastAccess = ticksNow();
    return ((peHandle_t)e->token << 16) | idx;
}

// With locked set, only the index is split off and nothing is checked.
int peHandleVerify(peHandle_t h, uint16_t* indexOut, int locked)
{
    uint16_t index = (uint16_t)(h & 0xFFFF);
    peHandleToken_t token = (peHandleToken_t)(h >> 16);
    *indexOut = index;
    if (locked)
        return 1;
    PE_ASSERT_T(H().handleEnv.pHandleMgtTable && index <= H().handleEnv.maxIndex,
                "locked || *pIndex <= peEnv.handleEnv.maxIndex");
    PE_ASSERT_T(token != 0, "locked || token != ((peHandleToken_t)0)");
    peHandleMgt_t* e = &H().handleEnv.pHandleMgtTable[index];
    // Each added reference keeps one older token valid: token 8 with count 2 accepts 6, 7 and 8.
    // Where the subtraction wraps, as token 1 with count 2 gives 0xFFFF, only the upper bound is
    // tested.
    peHandleToken_t tokenLow = (peHandleToken_t)(e->token - e->count);
    if (tokenLow > e->token)
        PE_ASSERT_T(token <= e->token, "locked || token <= pHandleMgt->token");
    else
        PE_ASSERT_T(tokenLow <= token && token <= e->token,
                    "locked || (tokenLow <= token && token <= pHandleMgt->token)");
    PE_ASSERT_T(e->refCnt != 0, "locked || pHandleMgt->refCnt != 0");
    return 1;
}

// The object must start with its type tag, since the tag is compared both in the entry and in the
// object's first field.
void* peHandleGetPtr(peHandle_t h, peObjectType_t objectType)
{
    uint16_t idx;
    peHandleVerify(h, &idx, 0);
    peHandleMgt_t* e = &H().handleEnv.pHandleMgtTable[idx];
    PE_ASSERT_T(e->objectType == objectType, "locked || pHandleMgt->objectType == objectType");
    e->lastAccess = ticksNow();
    auto* obj = static_cast<peObjectType_t*>(e->object);
    PE_ASSERT_T(*obj == objectType, "locked || *pObjectType == objectType");
    if (kiMemRedlineOn())
        PE_ASSERT_T(kiMemCheckRedlineBanners(obj), "kiMemCheckRedlineBanners (pObjectType)");
    return obj;
}

void* peHandleObject(peHandle_t h) { return H().handleEnv.pHandleMgtTable[h & 0xFFFF].object; }

int peRefCnt(peHandle_t h)
{
    uint16_t idx;
    peHandleVerify(h, &idx, 0);
    int n = H().handleEnv.pHandleMgtTable[idx].refCnt;
    PE_ASSERT_T(n != 0, "pHandleMgt->refCnt != 0");
    return n;
}

void peHandleAddRef(peHandle_t h)
{
    uint16_t idx;
    peHandleVerify(h, &idx, 0);
    peHandleMgt_t* e = &H().handleEnv.pHandleMgtTable[idx];
    std::unique_lock<std::mutex> g(e->lock);
    if (e->refCnt == 255) {
        // peFatalError does not return, so the lock is given up first instead of being held along
        // the fatal path.
        g.unlock();
        peFatalError(__FILE__, __LINE__, 0, "retCode");
    }
    e->refCnt++;
    // Releases do not lower this count, so the token window does not narrow again until the entry
    // is next allocated.
    e->count++;
}

// Returns 1 only when the last reference goes; the caller then has to free the object. The token
// stays as it is, so the next allocation advances from it.
int peHandleRelease(peHandle_t h)
{
    uint16_t idx;
    peHandleVerify(h, &idx, 0);
    peHandleMgt_t* e = &H().handleEnv.pHandleMgtTable[idx];
    {
        std::lock_guard<std::mutex> g(e->lock);
        if (--e->refCnt != 0)
            return 0;
        // Set before the entry joins the free list, because peHandleAlloc asserts this tag on the
        // entry it takes.
        e->objectType = PE_TAG_FREE;
        e->owner = PE_COMP_ID_NONE;
    }
    std::lock_guard<std::mutex> g(H().tableLock);
    e->nextFree = PE_HANDLE_NO_INDEX;
    if (H().handleEnv.freeTail == PE_HANDLE_NO_INDEX)
        H().handleEnv.freeHead = idx;
    else
        H().handleEnv.pHandleMgtTable[H().handleEnv.freeTail].nextFree = idx;
    H().handleEnv.freeTail = idx;
    H().handleEnv.freeCount++;
    return 1;
}

// The reference count does not change. The handle passed in goes stale unless extra references
// keep its token inside the window.
peHandle_t peHandleNewToken(peHandle_t h)
{
    uint16_t idx;
    peHandleVerify(h, &idx, 0);
    peHandleMgt_t* e = &H().handleEnv.pHandleMgtTable[idx];
    std::lock_guard<std::mutex> g(e->lock);
    e->token = nextToken(e->token);
    return ((peHandle_t)e->token << 16) | idx;
}

void peHandleSetOwner(peHandle_t h, peComponentId_t compId)
{
    uint16_t idx;
    peHandleVerify(h, &idx, 0);
    H().handleEnv.pHandleMgtTable[idx].owner = compId;
}

peHandle_t peHandleRetoken(peHandle_t h, peComponentId_t compId, void** objectOut)
{
    peHandle_t n = peHandleNewToken(h);
    peHandleMgt_t* e = entryOf(n);
    e->owner = compId;
    if (objectOut)
        *objectOut = e->object;
    return n;
}

void peHandlePrintMsgStats()
{
    peComponentId_t maxComp = H().handleEnv.maxCompId;
    kiLog(0, "peEnv.componentEnv.maxCompId = '%d'", (int)maxComp);
    if (!H().handleEnv.pHandleMgtTable || !H().handleEnv.pMsgStatsTable)
        return;
    std::memset(H().handleEnv.pMsgStatsTable, 0, (maxComp + 1u) * sizeof(peMsgStats_t));
    uint32_t total = 0;
    for (uint32_t i = 0; i < PE_HANDLE_COUNT; i++) {
        peHandleMgt_t* e = &H().handleEnv.pHandleMgtTable[i];
        if (e->refCnt == 0 || e->objectType != PE_TAG_MESG || !e->object ||
            *static_cast<peObjectType_t*>(e->object) != PE_TAG_MESG)
            continue;
        // An owner beyond the table is counted under the highest id: with maxComp 20, owner 50
        // lands in row 20.
        uint32_t owner = e->owner <= maxComp ? e->owner : maxComp;
        peMsgStats_t& s = H().handleEnv.pMsgStatsTable[owner];
        s.numMsgs++;
        s.sumRefs += e->refCnt;
        s.sumTicks += e->lastAccess;
        total++;
    }
    if (total == 0) {
        kiLog(0, "peHandlePrintMsgStats : NO MESSAGE HANDLES ALLOCATED.");
        return;
    }
    kiLog(0, "peHandlePrintMsgStats: sysTicks = '%lu' numMsgsAllocated = '%lu'",
                 (unsigned long)ticksNow(), (unsigned long)total);
    for (uint32_t c = 0; c <= maxComp; c++) {
        peMsgStats_t& s = H().handleEnv.pMsgStatsTable[c];
        if (s.numMsgs)
            kiLog(0, "COMP '(%d)' msgs '%lu' ref '%lu' avgSys '%lu'", (int)c,
                         (unsigned long)s.numMsgs, (unsigned long)s.sumRefs,
                         (unsigned long)(s.sumTicks / s.numMsgs));
    }
}
