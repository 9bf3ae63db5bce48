/*
 * Allocates messages, passes them between components and queues them for tasks. A message is one
 * pool block holding a header, head room and data, reached through a handle whose reference count
 * decides when the block is freed. Accessors such as peMsgGetId check the handle and that the
 * owner may act on this thread. peMsgSend ends the sender's ownership and issues a new handle; the
 * message then goes straight into the receiver's callback, onto the current task's local queue, or
 * through kiMsgPost to a task's queue. Queues link messages through the header, so a message sits
 * in one queue at a time.
 */
#include "sensor/src/kernel/pe_msg.h"

#include "sensor/src/kernel/ki_kernel.h"
#include "sensor/src/kernel/ki_msg.h"
#include "sensor/src/kernel/ki_mem.h"
#include "sensor/src/kernel/ki_task.h"
#include "sensor/src/kernel/pe_comp.h"
#include "sensor/src/kernel/pe_handle.h"

#include <algorithm>
#include <cstring>

struct peMsgState {
    std::mutex countLock;
    uint32_t msgCount = 0;
};

peMsgState* peMsgStateNew() { return new peMsgState; }
void peMsgStateFree(peMsgState* state) { delete state; }

namespace {

peMsgState& G() { return *kiParts().messages; }

const char* const kOwnerActive = "peComponentCheckActiveId (pMsg->ownerCompId)";

// The gate for calls made by components: it asserts a valid handle to a live message and an owner
// that passes peComponentCheckActiveId. Kernel paths that work on messages in transit use
// peMsgPtrLocked instead, which checks nothing.
peMsg_t* msgOf(peMsgHandle_t h)
{
    auto* m = static_cast<peMsg_t*>(peHandleGetPtr(h, PE_TAG_MESG));
    PE_ASSERT_T(peComponentCheckActiveId((peComponentId_t)m->ownerCompId), kOwnerActive);
    return m;
}

void checkComp(peComponentId_t compId)
{
    PE_ASSERT_T(peComponentVerifyIdGetPtr(compId)->objectType == PE_TAG_COMP,
                "pComponent->objectType == ((peObjectType_t)('C' + ('O' << 8) + ('M' << 16) + ('P' << 24)))");
}

// Drops one reference; frees the message (and its parent's reference) on the last one.
int releaseMsg(peMsgHandle_t h)
{
    // The pointer is fetched before the release, because afterwards another thread may be given
    // the same table entry for a different object.
    peMsg_t* m = static_cast<peMsg_t*>(peHandleObject(h));
    if (!peHandleRelease(h))
        return 0;
    if (m->dupPtr)
        releaseMsg(m->dupPtr);
    // A message still linked in a queue must not be freed, or the queue would point into released
    // memory.
    PE_ASSERT_T((m->msgFlags & 1) == 0, "(pMsg->msgFlags & 1) == 0");
    m->objectType = PE_TAG_FREE;
    kiMemFree(m);
    std::lock_guard<std::mutex> g(G().countLock);
    G().msgCount--;
    return 1;
}

// A duplicate has no data of its own, so its parent's is returned. peMsgDup refuses to duplicate a
// duplicate, so this goes one level deep.
uint8_t* dataOf(peMsg_t* m)
{
    if (m->dupPtr)
        return dataOf(static_cast<peMsg_t*>(peHandleGetPtr(m->dupPtr, PE_TAG_MESG)));
    return m->body + m->msgDataOffset;
}

} // namespace

uint32_t peMsgCount() { return G().msgCount; }
void peMsgReset() { G().msgCount = 0; }
uint32_t peMsgTotalSize(uint32_t dataLen) { return peRound4(dataLen) + PE_MSG_HDR_SIZE; }
peMsg_t* peMsgPtrLocked(peMsgHandle_t h) { return static_cast<peMsg_t*>(peHandleObject(h)); }

// Returns 0 with a null data pointer when either the block or the handle cannot be had. Skips the
// message id and owner checks, which allocChecked makes.
peMsgHandle_t peMsgAllocInternal(uint32_t msgId, uint32_t dataLen, peComponentId_t compId, peMemPoolId_t poolId,
                                 uint32_t offset, void** dataOut)
{
    *dataOut = nullptr;
    void* mem = kiMemAlloc(peRound4(dataLen) + peRound4(offset) + PE_MSG_HDR_SIZE, poolId);
    if (!mem)
        return 0;
    auto* m = static_cast<peMsg_t*>(mem);
    // Only the header is cleared; the data is not initialised here, so the caller has to fill it.
    std::memset(m, 0, PE_MSG_HDR_SIZE);
    m->objectType = PE_TAG_MESG;
    m->msgId = msgId;
    m->msgDataLen = dataLen;
    m->msgDataOffset = offset;
    m->srcCompId = m->destCompId = PE_COMP_ID_NONE;
    m->ownerCompId = compId;
    peMsgHandle_t h = peHandleAlloc(m, PE_TAG_MESG, compId);
    if (!h) {
        // Without a handle nothing else refers to the block, so it goes back to the pool here.
        kiMemFree(m);
        return 0;
    }
    {
        std::lock_guard<std::mutex> g(G().countLock);
        G().msgCount++;
    }
    *dataOut = m->body + offset;
    return h;
}

void peMsgFreeInternal(peMsgHandle_t h) { releaseMsg(h); }

namespace {

peMsgHandle_t allocChecked(uint32_t msgId, uint32_t dataLen, peComponentId_t compId, peMemPoolId_t poolId,
                           uint32_t offset, void** dataOut)
{
    PE_ASSERT_T(msgId >= PE_USER_MSG_ID_MIN && msgId <= PE_USER_SYSTEM_MSG_ID_MAX,
                "((msgId) >= PE_USER_MSG_ID_MIN) && ((msgId) <= PE_USER_SYSTEM_MSG_ID_MAX)");
    PE_ASSERT_T(peComponentCheckActiveId(compId), "peComponentCheckActiveId (thisCompId)");
    checkComp(compId);
    return peMsgAllocInternal(msgId, dataLen, compId, poolId, offset, dataOut);
}

} // namespace

// Data starts after the pool's head room, so that peMsgSetDataOffset can later move the start
// forward to prepend bytes without copying.
peMsgHandle_t peMsgAllocPool(uint32_t msgId, uint32_t dataLen, peComponentId_t compId, peMemPoolId_t poolId,
                             void** dataOut)
{
    *dataOut = nullptr;
    return allocChecked(msgId, dataLen, compId, poolId, peRound4(kiMemGetHeadRoom(poolId)), dataOut);
}

peMsgHandle_t peMsgAlloc(uint32_t msgId, uint32_t dataLen, peComponentId_t compId, void** dataOut)
{
    *dataOut = nullptr;
    return peMsgAllocPool(msgId, dataLen, compId, peComponentGetPoolId(compId), dataOut);
}

peMsgHandle_t peMsgAllocOffset(uint32_t msgId, uint32_t dataLen, peComponentId_t compId, uint32_t offset,
                               void** dataOut)
{
    *dataOut = nullptr;
    return allocChecked(msgId, dataLen, compId, peComponentGetPoolId(compId), offset, dataOut);
}

// Places the data so that its offset leaves remainder rByte when divided by align. The offset is
// relative to the message body, not an absolute address.
peMsgHandle_t peMsgAllocAligned(uint32_t msgId, uint32_t dataLen, peComponentId_t compId, uint32_t rByte,
                                uint32_t align, void** dataOut)
{
    *dataOut = nullptr;
    PE_ASSERT(align == 0 || align == 4 || align == 8);
    PE_ASSERT_T(align == 0 ? rByte == 0 : rByte < align, "(align == 0) ? rByte == 0 : rByte < align");
    peMemPoolId_t poolId = peComponentGetPoolId(compId);
    int32_t hr = (int32_t)peRound4(kiMemGetHeadRoom(poolId));
    uint32_t offset = (uint32_t)hr;
    // Signed arithmetic, since rByte - hr may be negative; adding align brings the remainder back
    // into 0..align-1. With hr 16, rByte 2 and align 8, -14 % 8 is -6, which becomes 2, so the
    // offset is 18.
    if (align)
        offset += (uint32_t)((((int32_t)rByte - hr) % (int32_t)align + (int32_t)align) % (int32_t)align);
    return allocChecked(msgId, dataLen, compId, poolId, offset, dataOut);
}

// Returns 1 if this was the last reference and the message was freed, 0 if others still hold it.
int peMsgFree(peMsgHandle_t h)
{
    msgOf(h);
    return releaseMsg(h);
}

// Makes a header-only message that shares the parent's data, with the same id and owner. It
// returns 0 when allocation fails, and the parent then gains no reference.
peMsgHandle_t peMsgDup(peMsgHandle_t h)
{
    peMsg_t* m = msgOf(h);
    PE_ASSERT_T(m->dupPtr == 0, "pMsg->dupPtr == ((peMsgHandle_t)((peHandle_t)0))");
    void* data = nullptr;
    peComponentId_t owner = (peComponentId_t)m->ownerCompId;
    peMsgHandle_t d = peMsgAllocInternal(m->msgId, 0, owner, peComponentGetPoolId(owner), 0, &data);
    if (!d)
        return 0;
    peMsgPtrLocked(d)->dupPtr = h;
    // The reference keeps the parent alive until releaseMsg frees the duplicate. It also widens
    // the token window, so dupPtr survives the parent being sent: token 7 becomes 8 with count 1,
    // and 7 still verifies.
    peHandleAddRef(h);
    return d;
}

// The caller gives the message up: its handle goes stale unless extra references keep the old
// token valid, and the receiver is handed the new one.
void peMsgSend(peMsgHandle_t h, peComponentId_t destCompId)
{
    peMsg_t* m = msgOf(h);
    checkComp(destCompId);
    peComponent_t* dest = peComponentVerifyIdGetPtr(destCompId);
    peComponentId_t src = (peComponentId_t)m->ownerCompId;
    peMsgHandle_t nh = peHandleNewToken(h);
    peHandleSetOwner(nh, destCompId);
    m->srcCompId = src;
    m->destCompId = destCompId;
    // Nobody owns a message in transit. The direct path below sets the receiver at once, the
    // queued paths leave that to peMsgDeliver.
    m->ownerCompId = PE_COMP_ID_NONE;
    if (dest->taskId == PE_TASK_ID_NONE) {
        m->ownerCompId = destCompId;
        PE_ASSERT_T((m->msgFlags & 1) == 0 || peRefCnt(nh) > 1, "(pMsg->msgFlags & 1) == 0 || peRefCnt(hMsg) > 1");
        PE_ASSERT_T(dest->pDef && dest->pDef->msgRcvFn, "pDestComponent->pDef->msgRcvFn != ((void *)0)");
        peComponentId_t* active = peGetActiveCompIdPtr();
        // Direct sends can nest, so the sender's id is kept and put back, also when the callback
        // throws; otherwise the sender would fail its own owner checks afterwards.
        peComponentId_t saved = *active;
        *active = destCompId;
        try {
            dest->pDef->msgRcvFn(destCompId, dest->context, nh);
        } catch (...) {
            *active = saved;
            throw;
        }
        *active = saved;
        return;
    }
    peComponent_t* srcComp = src <= peComponentGetMaxId() ? peComponentVerifyIdGetPtr(src) : nullptr;
    // Sender and receiver share the task and this is its thread, so the local queue needs neither
    // lock nor wake-up; peTaskMain empties it once the current delivery returns.
    if (peIsUserInitialized() && srcComp && srcComp->taskId == dest->taskId) {
        kiTask_t* cur = kiTaskGetCurrent();
        if (cur && cur->taskId == dest->taskId) {
            peMsgQueueAppend(nh, &cur->localQueue, 0);
            return;
        }
    }
    kiMsgPost(nh, dest->taskId);
}

uint32_t peMsgGetId(peMsgHandle_t h) { return msgOf(h)->msgId; }
void peMsgSetId(peMsgHandle_t h, uint32_t msgId) { msgOf(h)->msgId = msgId; }
peComponentId_t peMsgGetSrcCompId(peMsgHandle_t h) { return (peComponentId_t)msgOf(h)->srcCompId; }
void* peMsgGetDataPtr(peMsgHandle_t h) { return dataOf(msgOf(h)); }

uint32_t peMsgGetDataLen(peMsgHandle_t h)
{
    peMsg_t* m = msgOf(h);
    return m->dupPtr ? static_cast<peMsg_t*>(peHandleGetPtr(m->dupPtr, PE_TAG_MESG))->msgDataLen : m->msgDataLen;
}

uint32_t peMsgGetDataOffset(peMsgHandle_t h)
{
    peMsg_t* m = msgOf(h);
    return m->dupPtr ? static_cast<peMsg_t*>(peHandleGetPtr(m->dupPtr, PE_TAG_MESG))->msgDataOffset
                     : m->msgDataOffset;
}

// Gives the most data the message can hold at its present offset, and not less than its present
// length. A block of 256 with start 80 leaves 176.
uint32_t peMsgGetRoom(peMsgHandle_t h)
{
    peMsg_t* m = msgOf(h);
    if (m->dupPtr)
        return 0;  // a duplicate shares its parent's data and may not grow
    const uint32_t start = peRound4(m->msgDataOffset) + PE_MSG_HDR_SIZE;
    uint32_t block = kiMemGetBlockSize(m);
    // A block size of 0 means the pool has no fixed blocks, so the size comes from the
    // allocation's own header.
    if (block == 0)
        block = kiMemGetHdr(m)->size;
    return block > start ? std::max(block - start, m->msgDataLen) : m->msgDataLen;
}

// In a pool with fixed blocks the data may grow up to the end of the block; elsewhere it may only
// shrink. Duplicates are refused because the data belongs to the parent.
void peMsgSetDataLen(peMsgHandle_t h, uint32_t len)
{
    peMsg_t* m = msgOf(h);
    PE_ASSERT(m->dupPtr == 0);
    uint32_t blockData = kiMemGetBlockSize(m);
    if (blockData) {
        PE_ASSERT(peRound4(len) <= blockData - m->msgDataOffset - PE_MSG_HDR_SIZE);
        kiMemRealloc(m, peRound4(len) + peRound4(m->msgDataOffset) + PE_MSG_HDR_SIZE);
    } else {
        PE_ASSERT_T(m->msgDataLen >= len, "pMsg->msgDataLen >= newDataLen");
    }
    m->msgDataLen = len;
}

// Moves the start of the data while its end stays put. From offset 32 and length 100, offset 24
// returns 8 and makes the length 108; offset 40 returns -8 and makes it 92.
int32_t peMsgSetDataOffset(peMsgHandle_t h, uint32_t offset)
{
    peMsg_t* m = msgOf(h);
    PE_ASSERT(m->dupPtr == 0);
    PE_ASSERT_T(offset < m->msgDataOffset + m->msgDataLen, "offset < pMsg->msgDataOffset + pMsg->msgDataLen");
    int32_t added = (int32_t)m->msgDataOffset - (int32_t)offset;
    m->msgDataLen = (uint32_t)((int32_t)m->msgDataLen + added);
    m->msgDataOffset = offset;
    return added;
}

// Hands a message over without sending it, which is allowed only between components of the same
// task. The caller must go on with the returned handle, as the token advances.
peMsgHandle_t peMsgSetOwner(peMsgHandle_t h, peComponentId_t compId)
{
    peMsg_t* m = msgOf(h);
    peComponent_t* oldC = peComponentVerifyIdGetPtr((peComponentId_t)m->ownerCompId);
    peComponent_t* newC = peComponentVerifyIdGetPtr(compId);
    checkComp((peComponentId_t)m->ownerCompId);
    checkComp(compId);
    PE_ASSERT_T(oldC->taskId == newC->taskId, "pOldComponent->taskId == pNewComponent->taskId");
    m->ownerCompId = compId;
    return peHandleRetoken(h, compId, nullptr);
}

void peMsgQueueInit(peMsgQueue_t* q)
{
    q->head = q->tail = 0;
    q->count = 0;
}

// The caller holds the queue's lock or is the only thread using the queue. Bit 0 of msgFlags marks
// a queued message; one that is already queued stays where it is, since a second link would break
// its first queue. The locked argument only relaxes the reference check.
void peMsgQueueAppend(peMsgHandle_t h, peMsgQueue_t* q, int locked)
{
    peMsg_t* m = peMsgPtrLocked(h);
    if (m->msgFlags & 1) {
        PE_ASSERT_T(locked || peRefCnt(h) > 1, "locked || peRefCnt(hMsg) > 1");
        return;
    }
    m->msgFlags |= 1;
    m->next = 0;
    if (q->tail)
        peMsgPtrLocked(q->tail)->next = h;
    else
        q->head = h;
    q->tail = h;
    q->count++;
}

// Returns 0 on an empty queue. Clearing the link and the flag lets the message be queued again or
// freed.
peMsgHandle_t peMsgQueueRemove(peMsgQueue_t* q)
{
    peMsgHandle_t h = q->head;
    if (!h)
        return 0;
    peMsg_t* m = peMsgPtrLocked(h);
    PE_ASSERT_T((m->msgFlags & 1) == 1, "(pMsg->msgFlags & 1) == 1");
    q->head = m->next;
    if (!q->head)
        q->tail = 0;
    m->next = 0;
    m->msgFlags &= ~1u;
    q->count--;
    return h;
}

void peMsgQueuePut(peMsgHandle_t h, peMsgQueue_t* q)
{
    std::lock_guard<std::mutex> g(q->lock);
    peMsgQueueAppend(h, q, 1);
}

peMsgHandle_t peMsgQueueGet(peMsgQueue_t* q)
{
    std::lock_guard<std::mutex> g(q->lock);
    return peMsgQueueRemove(q);
}

void peMsgEnqueue(peMsgHandle_t h, peMsgQueue_t* q)
{
    msgOf(h);
    peMsgQueuePut(h, q);
}

void peMsgEnqueueNoLock(peMsgHandle_t h, peMsgQueue_t* q)
{
    msgOf(h);
    peMsgQueueAppend(h, q, 0);
}

// Puts the message ahead of those already waiting, so that it is the next one removed.
void peMsgQueuePushFront(peMsgHandle_t h, peMsgQueue_t* q)
{
    std::lock_guard<std::mutex> g(q->lock);
    peMsg_t* m = peMsgPtrLocked(h);
    if (m->msgFlags & 1) {
        PE_ASSERT_T(peRefCnt(h) > 1, "peRefCnt(hMsg) > 1");
        return;
    }
    m->msgFlags |= 1;
    m->next = q->head;
    q->head = h;
    if (!q->tail)
        q->tail = h;
    q->count++;
}

// Uses releaseMsg and not peMsgFree, because queued messages may belong to no component or to one
// that is not active here. Messages with other references survive, merely unqueued.
void peMsgQueueFlushNoLock(peMsgQueue_t* q)
{
    while (peMsgHandle_t h = peMsgQueueRemove(q))
        releaseMsg(h);
}

void peMsgQueueFlush(peMsgQueue_t* q)
{
    std::lock_guard<std::mutex> g(q->lock);
    peMsgQueueFlushNoLock(q);
}

// ---- task message queues ----

namespace {

kiTask_t* allocatedTask(peTaskId_t taskId)
{
    kiTask_t* t = kiTaskVerifyIdGetPtr(taskId);
    PE_ASSERT_T(t->fAllocated, "pTask->fAllocated");
    return t;
}

} // namespace

void kiMsgPost(peMsgHandle_t h, peTaskId_t taskId)
{
    kiTask_t* t = allocatedTask(taskId);
    // Queue first, then signal: a task woken before the message was linked could find the queue
    // empty, go back to sleep and leave the message waiting.
    peMsgQueuePut(h, &t->taskQueue);
    kiSemaRelease(&t->msgSema);
}

peMsgHandle_t kiMsgGet(peTaskId_t taskId) { return peMsgQueueGet(&allocatedTask(taskId)->taskQueue); }

// Waits in timed slices so that a stop is noticed even when no message comes; false means the
// platform is stopping.
bool kiMsgWait(peTaskId_t taskId)
{
    kiTask_t* t = allocatedTask(taskId);
    while (!kiSemaWait(&t->msgSema, 100))
        if (kiStopping())
            return false;
    std::lock_guard<std::mutex> g(t->msgSema.m);
    // The caller must therefore empty the queue after each wake-up, as peTaskMain does. A post
    // whose count is cleared here has already linked its message, so that pass finds it.
    t->msgSema.count = 0; // one wake-up serves every pending count
    return true;
}

// Wakes the task without a message; peTaskMain then finds its queue empty, checks for a stop and
// waits again.
void kiMsgSignal(peTaskId_t taskId) { kiSemaRelease(&allocatedTask(taskId)->msgSema); }
