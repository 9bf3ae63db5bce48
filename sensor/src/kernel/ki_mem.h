#pragma once
// Kernel memory pools: linear, fixed-block, variable-size (heap) and logical pools by id.

#include "sensor/src/kernel/heapMalloc.h"
#include "sensor/src/kernel/pe_types.h"

#include <mutex>

constexpr int PE_MEM_LINEAR_ALLOC_TYPE = 1;
constexpr int PE_MEM_FIXED_BLOCK_ALLOC_TYPE = 2;
constexpr int PE_MEM_VAR_SIZE_ALLOC_TYPE = 3;
constexpr int PE_MEM_LOGICAL_ALLOC_TYPE = 4;

// Header words before the caller's bytes (the last word only keeps the data 8-aligned).
struct kiMemHdr_t {
    uint32_t poolId;         // physical pool that holds the block
    uint32_t memFlags;       // bit 0: allocated
    uint32_t poolIdLogical1; // logical pool it came through, 0xFFFF if none
    uint32_t poolIdLogical2; // second logical level, 0xFFFF if none
    uint32_t size;           // bytes the caller asked for
    uint32_t pad;            // alignment
};

constexpr uint32_t KI_MEM_BANNER = 8;
// Bytes a block takes beyond the caller's rounded size: both banners and the header.
constexpr uint32_t KI_MEM_OVERHEAD = 2 * KI_MEM_BANNER + sizeof(kiMemHdr_t);
// Bytes charged for a linear or fixed block of `size` bytes.
constexpr uint32_t kiMemBlockCharge(uint32_t size) { return peRound8(size) + KI_MEM_OVERHEAD; }

struct kiMemStats_t {
    uint32_t objectType;   // "STAT"
    uint32_t curUserBytes; // bytes callers hold now
    uint32_t curBlockBytes; // bytes charged now
    uint32_t peakUserBytes;
    uint32_t peakBlockBytes;
    uint32_t allocCount;
    uint32_t freeCount;
    uint32_t largestRequest;
};

struct kiMemPool_t {
    peObjectType_t objectType; // "POOL"
    const char* name;
    peMemPoolId_t poolId;
    int allocType;
    kiMemStats_t* pStats;
    uint32_t headRoom;
    std::mutex lock;
    union {
        struct {
            uint8_t* start;
            uint32_t size;
            uint32_t used;
        } linear;
        struct {
            uint32_t blockSize;     // banners, header and data
            uint32_t blockDataSize; // data bytes a block holds
            uint8_t* slots;         // first slot; each slot is two links then the block
            uint32_t pFreeBlockList; // index of the first free slot, or KI_MEM_NO_SLOT
            uint32_t allocList;     // index of the first allocated slot
            uint32_t freeCount;
            uint32_t totalCount;
            uint32_t lowFreeCount;
            uint32_t stride;        // block size + 8
        } fixedBlock;
        struct {
            heap_t* bytePool;
        } varSize;
        struct {
            peMemPoolId_t members[4];
        } logical;
    } mgt;
};

constexpr uint32_t KI_MEM_NO_SLOT = 0xFFFFFFFFu;

struct kiMemState;
kiMemState* kiMemStateNew();
void kiMemStateFree(kiMemState* state);

void kiMemInit(peMemPoolId_t maxPoolId, int statsOn, int redlineOn, void* area, uint32_t areaSize);
void* kiMemPoolCreate(int allocType, const char* name, void* area, uint32_t areaSize, peMemPoolId_t poolId,
                      int statsOn, uint32_t blockDataSize);
void kiMemLogicalPoolCreate(const char* name, int statsOn, peMemPoolId_t poolId, int count,
                            const peMemPoolId_t* memberIds);
void* kiMemAlloc(uint32_t size, peMemPoolId_t poolId);
void kiMemFree(void* ptr);
void* kiMemAllocArray(uint32_t sizeofEntry, uint32_t count, peMemPoolId_t poolId);
void* kiMemRealloc(void* ptr, uint32_t newSize);
uint32_t kiMemGetBlockSize(void* ptr);
uint32_t kiMemGetHeadRoom(peMemPoolId_t poolId);
void kiMemSetHeadRoom(peMemPoolId_t poolId, uint32_t bytes);
kiMemPool_t* kiMemVerifyIdGetPtr(peMemPoolId_t poolId);
int kiMemVerifyAllocType(int t);
int kiMemVerifyAllocTypePhysical(int t);
int kiMemCheckRedlineBanners(const void* ptr);
int kiMemCheckArrayElementRedlineBanner(const void* elem, uint32_t sizeofEntry);
void kiMemSetRedlineBanners(void* ptr);
void kiMemSetArrayRedlineBanners(void* first, uint32_t sizeofEntry, uint32_t count);
void kiMemPrintPools();

// Header of a block (for messages, the fatal dump and tests).
kiMemHdr_t* kiMemGetHdr(void* ptr);
// Statistics record of a pool (null without statistics) and the global one.
kiMemStats_t* kiMemGetStats(peMemPoolId_t poolId);
kiMemStats_t* kiMemGetGlobalStats();
peMemPoolId_t kiMemGetInitPool();
peMemPoolId_t kiMemGetMaxPoolId();
void kiMemSetInitPool(peMemPoolId_t poolId);
int kiMemRedlineOn();
// Forgets every pool; only for tearing the kernel down between tests.
void kiMemReset();
