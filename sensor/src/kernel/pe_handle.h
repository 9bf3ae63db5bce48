#pragma once
// Handles: 16-bit token and 16-bit index into a table of kernel objects.

#include "sensor/src/kernel/pe_types.h"

#include <mutex>

constexpr uint32_t PE_HANDLE_COUNT = 2000;
constexpr uint16_t PE_HANDLE_NO_INDEX = 0xFFFF;

struct peHandleMgt_t {
    void* object;
    peHandleToken_t token;   // advances on every allocation and change of hands
    uint16_t nextFree;       // next free index, 0xFFFF in use or at the end
    uint8_t count;           // extra references ever added (token window)
    uint8_t refCnt;          // 1..255 while in use
    peComponentId_t owner;
    peObjectType_t objectType;
    uint32_t lastAccess;     // system tick of the last access
    std::mutex lock;
};

struct peMsgStats_t {
    uint32_t numMsgs;
    uint32_t sumRefs;
    uint64_t sumTicks;
};

struct peHandleState;
peHandleState* peHandleStateNew();
void peHandleStateFree(peHandleState* state);

// The table, with message statistics for components 0..maxCompId.
void peHandleInit(peComponentId_t maxCompId);
peHandle_t peHandleAlloc(void* object, peObjectType_t objectType, peComponentId_t ownerCompId);
int peHandleVerify(peHandle_t h, uint16_t* indexOut, int locked);
void* peHandleGetPtr(peHandle_t h, peObjectType_t objectType);
int peRefCnt(peHandle_t h);
void peHandleAddRef(peHandle_t h);
int peHandleRelease(peHandle_t h);
peHandle_t peHandleNewToken(peHandle_t h);
void peHandleSetOwner(peHandle_t h, peComponentId_t compId);
peHandle_t peHandleRetoken(peHandle_t h, peComponentId_t compId, void** objectOut);
void peHandlePrintMsgStats();
// The object of an entry without checks (queues walk their links through it).
void* peHandleObject(peHandle_t h);
uint32_t peHandleFreeCount();
void peHandleReset();
