#pragma once
// Messages between components: allocation, sending, data access and message queues.

#include "sensor/src/kernel/pe_queue.h"
#include "sensor/src/kernel/pe_types.h"

constexpr uint32_t PE_USER_MSG_ID_MIN = 1;
constexpr uint32_t PE_USER_SYSTEM_MSG_ID_MAX = 0x9FFF;
constexpr uint32_t PE_MSG_HDR_SIZE = 40;

// Message header; every field is 32 bits wide except the flag byte (padded to 32).
struct peMsg_t {
    peObjectType_t objectType; // "MESG"
    uint8_t msgFlags;          // bit 0: on a queue
    uint8_t pad[3];
    uint32_t msgId;            // 1..0x9FFF, or the kernel's timer ids
    uint32_t msgDataLen;       // data bytes
    uint32_t msgDataOffset;    // offset of the data in the body (head room)
    uint32_t srcCompId;        // component that sent it last
    uint32_t destCompId;       // component it was sent to last
    uint32_t ownerCompId;      // component that may use it now, 0xFFF in transit
    peMsgHandle_t next;        // next message on the same queue
    peMsgHandle_t dupPtr;      // parent of a duplicate, else 0
    uint8_t body[];            // head room, then the data
};
static_assert(sizeof(peMsg_t) == PE_MSG_HDR_SIZE);

struct peMsgState;
peMsgState* peMsgStateNew();
void peMsgStateFree(peMsgState* state);

peMsgHandle_t peMsgAlloc(uint32_t msgId, uint32_t dataLen, peComponentId_t compId, void** dataOut);
peMsgHandle_t peMsgAllocPool(uint32_t msgId, uint32_t dataLen, peComponentId_t compId, peMemPoolId_t poolId,
                             void** dataOut);
peMsgHandle_t peMsgAllocOffset(uint32_t msgId, uint32_t dataLen, peComponentId_t compId, uint32_t offset,
                               void** dataOut);
peMsgHandle_t peMsgAllocAligned(uint32_t msgId, uint32_t dataLen, peComponentId_t compId, uint32_t rByte,
                                uint32_t align, void** dataOut);
int peMsgFree(peMsgHandle_t h);
peMsgHandle_t peMsgDup(peMsgHandle_t h);
void peMsgSend(peMsgHandle_t h, peComponentId_t destCompId);
uint32_t peMsgGetId(peMsgHandle_t h);
void peMsgSetId(peMsgHandle_t h, uint32_t msgId);
peComponentId_t peMsgGetSrcCompId(peMsgHandle_t h);
void* peMsgGetDataPtr(peMsgHandle_t h);
uint32_t peMsgGetDataLen(peMsgHandle_t h);
void peMsgSetDataLen(peMsgHandle_t h, uint32_t len);
// Data bytes the message's block holds from its data start (what a reply in its place may take).
uint32_t peMsgGetRoom(peMsgHandle_t h);
uint32_t peMsgGetDataOffset(peMsgHandle_t h);
int32_t peMsgSetDataOffset(peMsgHandle_t h, uint32_t offset);
peMsgHandle_t peMsgSetOwner(peMsgHandle_t h, peComponentId_t compId);
uint32_t peMsgTotalSize(uint32_t dataLen);

void peMsgQueueInit(peMsgQueue_t* q);
void peMsgQueuePut(peMsgHandle_t h, peMsgQueue_t* q);
peMsgHandle_t peMsgQueueGet(peMsgQueue_t* q);
void peMsgQueueAppend(peMsgHandle_t h, peMsgQueue_t* q, int locked);
peMsgHandle_t peMsgQueueRemove(peMsgQueue_t* q);
void peMsgEnqueue(peMsgHandle_t h, peMsgQueue_t* q);
void peMsgEnqueueNoLock(peMsgHandle_t h, peMsgQueue_t* q);
void peMsgQueuePushFront(peMsgHandle_t h, peMsgQueue_t* q);
void peMsgQueueFlush(peMsgQueue_t* q);
void peMsgQueueFlushNoLock(peMsgQueue_t* q);

// Kernel use: a message with any id, no activity check (timer timeouts).
peMsgHandle_t peMsgAllocInternal(uint32_t msgId, uint32_t dataLen, peComponentId_t compId, peMemPoolId_t poolId,
                                 uint32_t offset, void** dataOut);
// Kernel use: frees a message regardless of its owner.
void peMsgFreeInternal(peMsgHandle_t h);
// The message behind a handle without checks (queues, the fatal dump).
peMsg_t* peMsgPtrLocked(peMsgHandle_t h);
// Messages allocated now.
uint32_t peMsgCount();
void peMsgReset();
