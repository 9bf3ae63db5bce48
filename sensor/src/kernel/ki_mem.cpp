/*
 * Hands out kernel memory from numbered pools: linear, fixed-block, heap-backed, or logical, which
 * is an ordered list of other pools to try. A block is head banner, header, caller's bytes and
 * tail banner; the header names the physical pool and up to two logical ones, so a free can find
 * the pool and undo the same charges. kiMemInit comes first, because pool 0 supplies the pool
 * table. A pool's lock covers its statistics and, for linear and fixed-block pools, its space.
 * Creating pools and resetting change the shared table without a lock, so neither may overlap
 * other use.
 */
#include "sensor/src/kernel/ki_mem.h"

#include "sensor/src/kernel/ki_kernel.h"
#include "sensor/src/kernel/ki_log.h"

#include <cstring>
#include <new>

namespace {

// Eight characters plus the terminator; just the eight are copied and compared, to match
// KI_MEM_BANNER.
constexpr char kBannerHead[9] = "REDHEADR";
constexpr char kBannerTail[9] = "REDTRAIL";
constexpr char kBannerArray[9] = "REDARRAY";

struct kiMemEnv_t {
    peMemPoolId_t maxPoolId = 0;
    kiMemPool_t** table = nullptr;
    int redlineOn = 0;
    kiMemStats_t* globalStats = nullptr;
    peMemPoolId_t initPool = 0;
    int poolCount = 0;
};

} // namespace

struct kiMemState {
    kiMemEnv_t memEnv;
    // Room for pool 0's own record, which cannot come from a pool because none exists yet.
    alignas(kiMemPool_t) unsigned char pool0Store[sizeof(kiMemPool_t)];
    kiMemPool_t* pool0 = nullptr;
};

kiMemState* kiMemStateNew() { return new kiMemState; }
// Runs no pool destructors, since the records sit in raw bytes and pool memory. kiMemReset does
// that, and it needs this state still attached to the running kernel.
void kiMemStateFree(kiMemState* state) { delete state; }

namespace {

// Ends in kiNoKernel when no kernel runs, so whatever goes through here needs a running kernel
// with its mem part set.
kiMemState& M() { return *kiParts().mem; }

// Valid for pointers as kiMemAlloc returned them. The first entry of an array lies 8 bytes further
// on and would give a wrong header.
kiMemHdr_t* hdrOf(const void* p)
{
    return reinterpret_cast<kiMemHdr_t*>(const_cast<uint8_t*>(static_cast<const uint8_t*>(p)) -
                                         sizeof(kiMemHdr_t));
}

// Steps back over the 24-byte header and the 8-byte banner, so the block starts 32 bytes below the
// user pointer.
uint8_t* blockOf(const void* p)
{
    return const_cast<uint8_t*>(static_cast<const uint8_t*>(p)) - sizeof(kiMemHdr_t) - KI_MEM_BANNER;
}

// A slot begins with two indices, the previous slot in [0] and the next in [1], and its block
// follows. The links lie outside the banners and serve the free list or the allocated list,
// whichever holds the slot.
uint32_t* slotLinks(kiMemPool_t* pool, uint32_t idx)
{
    return reinterpret_cast<uint32_t*>(pool->mgt.fixedBlock.slots + (size_t)idx * pool->mgt.fixedBlock.stride);
}

uint8_t* slotBlock(kiMemPool_t* pool, uint32_t idx) { return reinterpret_cast<uint8_t*>(slotLinks(pool, idx)) + 8; }

// Undoes slotBlock: with a stride of 72, a block 152 bytes into the area is slot (152 - 8) / 72 =
// 2.
uint32_t slotIndex(kiMemPool_t* pool, uint8_t* block)
{
    return (uint32_t)((block - 8 - pool->mgt.fixedBlock.slots) / pool->mgt.fixedBlock.stride);
}

// Does nothing for a pool without statistics. Outside kiMemInit the caller holds the physical
// pool's lock.
void statsCharge(kiMemStats_t* st, uint32_t user, uint32_t block)
{
    if (!st)
        return;
    st->curUserBytes += user;
    st->curBlockBytes += block;
    if (st->curUserBytes > st->peakUserBytes)
        st->peakUserBytes = st->curUserBytes;
    if (st->curBlockBytes > st->peakBlockBytes)
        st->peakBlockBytes = st->curBlockBytes;
    st->allocCount++;
    if (user > st->largestRequest)
        st->largestRequest = user;
}

void statsUncharge(kiMemStats_t* st, uint32_t user, uint32_t block)
{
    if (!st)
        return;
    st->curUserBytes -= user;
    st->curBlockBytes -= block;
    st->freeCount++;
}

// kiMemFree repeats this sum from the size in the header, so it must match the one made at
// allocation. A fixed block costs its whole stride: 20 bytes from a pool of stride 152 are charged
// 152, while a linear pool charges 24 + 40 = 64.
uint32_t chargeOf(kiMemPool_t* pool, uint32_t size)
{
    switch (pool->allocType) {
    case PE_MEM_FIXED_BLOCK_ALLOC_TYPE:
        return pool->mgt.fixedBlock.stride;
    case PE_MEM_VAR_SIZE_ALLOC_TYPE:
        return heapNeed(peRound16(size + KI_MEM_OVERHEAD));
    default:
        return kiMemBlockCharge(size);
    }
}

// Lenient lookup: an id out of range gives null, where kiMemVerifyIdGetPtr would assert.
kiMemPool_t* poolRecord(peMemPoolId_t id)
{
    return id <= M().memEnv.maxPoolId && M().memEnv.table ? M().memEnv.table[id] : nullptr;
}

// Takes a raw block from a physical pool; null when it has none.
uint8_t* physicalAlloc(kiMemPool_t* pool, uint32_t size)
{
    switch (pool->allocType) {
    case PE_MEM_FIXED_BLOCK_ALLOC_TYPE: {
        auto& f = pool->mgt.fixedBlock;
        // A request too big for the slot is refused just as an empty pool refuses it, which lets a
        // logical pool move on to its next member.
        if (kiMemBlockCharge(size) > f.blockSize)
            return nullptr;
        std::lock_guard<std::mutex> g(pool->lock);
        if (f.freeCount == 0)
            return nullptr;
        PE_ASSERT_T(f.pFreeBlockList != KI_MEM_NO_SLOT,
                    "pPoolMgt->mgt.fixedBlock.pFreeBlockList != ((void *)0)");
        // Moves the head of the free list to the head of the allocated list. The neighbours' back
        // links must be mended as well, or a later free would unlink the wrong slot.
        uint32_t idx = f.pFreeBlockList;
        uint32_t* links = slotLinks(pool, idx);
        f.pFreeBlockList = links[1];
        if (f.pFreeBlockList != KI_MEM_NO_SLOT)
            slotLinks(pool, f.pFreeBlockList)[0] = KI_MEM_NO_SLOT;
        links[0] = KI_MEM_NO_SLOT;
        links[1] = f.allocList;
        if (f.allocList != KI_MEM_NO_SLOT)
            slotLinks(pool, f.allocList)[0] = idx;
        f.allocList = idx;
        // lowFreeCount is the low-water mark: the fewest free slots seen since the pool was made.
        if (--f.freeCount < f.lowFreeCount)
            f.lowFreeCount = f.freeCount;
        return slotBlock(pool, idx);
    }
    case PE_MEM_VAR_SIZE_ALLOC_TYPE:
        // Rounded to 16 exactly as in chargeOf, so request and charge agree: 20 bytes make 60,
        // rounded up to 64.
        return static_cast<uint8_t*>(heapMalloc(pool->mgt.varSize.bytePool, (int32_t)peRound16(size + KI_MEM_OVERHEAD)));
    case PE_MEM_LINEAR_ALLOC_TYPE: {
        auto& l = pool->mgt.linear;
        uint32_t need = kiMemBlockCharge(size);
        std::lock_guard<std::mutex> g(pool->lock);
        // Added in 64 bits, because a 32-bit sum could wrap round and pass the check.
        if ((uint64_t)l.used + need > l.size)
            return nullptr;
        uint8_t* b = l.start + l.used;
        l.used += need;
        return b;
    }
    default:
        return nullptr;
    }
}

void* allocFrom(uint32_t size, peMemPoolId_t poolId, kiMemPool_t** physOut);

// Takes the first member that can serve the request. A member may itself be logical: the inner
// pool then stamps poolIdLogical1 and the outer one poolIdLogical2, so two levels are the limit
// and a third fails the assertion.
void* logicalAlloc(kiMemPool_t* pool, uint32_t size, kiMemPool_t** physOut)
{
    for (peMemPoolId_t member : pool->mgt.logical.members) {
        if (member == PE_MEM_POOL_ID_NONE)
            break;
        kiMemPool_t* phys = nullptr;
        void* p = allocFrom(size, member, &phys);
        if (!p)
            continue;
        kiMemHdr_t* h = hdrOf(p);
        if (h->poolIdLogical1 == PE_MEM_POOL_ID_NONE) {
            h->poolIdLogical1 = pool->poolId;
        } else {
            PE_ASSERT_T(h->poolIdLogical2 == PE_MEM_POOL_ID_NONE,
                        "pMemHdr->poolIdLogical2 == ((peMemPoolId_t)0xFFFF)");
            h->poolIdLogical2 = pool->poolId;
        }
        {
            // The member's allocation has already released this lock; std::mutex must not be
            // locked twice by the same thread.
            std::lock_guard<std::mutex> g(phys->lock);
            statsCharge(pool->pStats, size, chargeOf(phys, size));
        }
        *physOut = phys;
        return p;
    }
    return nullptr;
}

// On success physOut names the physical pool, whose lock and charge the logical levels above need;
// on failure it is left untouched.
void* allocFrom(uint32_t size, peMemPoolId_t poolId, kiMemPool_t** physOut)
{
    kiMemPool_t* pool = kiMemVerifyIdGetPtr(poolId);
    PE_ASSERT_T(pool != nullptr, "pPoolMgt != ((void *)0)");
    if (pool->allocType == PE_MEM_LOGICAL_ALLOC_TYPE)
        return logicalAlloc(pool, size, physOut);
    uint8_t* block = physicalAlloc(pool, size);
    if (!block) {
        // Pool 0 must not run dry: failure there ends in the assertion, even if a logical pool
        // still has members to try. Other pools return null.
        PE_ASSERT_T(poolId != 0, "pMemHdr != ((void *)0) || poolId != ((peMemPoolId_t)0)");
        return nullptr;
    }
    PE_ASSERT_T((reinterpret_cast<uintptr_t>(block) & (sizeof(peAlign_t) - 1)) == 0,
                "((unsigned long)(pRedlineHdr) & (sizeof(peAlign_t) - 1)) == 0");
    uint8_t* user = block + KI_MEM_BANNER + sizeof(kiMemHdr_t);
    kiMemHdr_t* h = hdrOf(user);
    h->poolId = poolId;
    h->memFlags = 1;
    h->poolIdLogical1 = PE_MEM_POOL_ID_NONE;
    h->poolIdLogical2 = PE_MEM_POOL_ID_NONE;
    h->size = size;
    h->pad = 0;
    // The tail banner's place depends on h->size, so the header must be filled in first.
    if (M().memEnv.redlineOn)
        kiMemSetRedlineBanners(user);
    {
        std::lock_guard<std::mutex> g(pool->lock);
        uint32_t charge = chargeOf(pool, size);
        statsCharge(pool->pStats, size, charge);
        statsCharge(M().memEnv.globalStats, size, charge);
    }
    *physOut = pool;
    return user;
}

} // namespace

int kiMemVerifyAllocType(int t) { return t >= 1 && t <= 4; }
int kiMemVerifyAllocTypePhysical(int t) { return t >= 1 && t <= 3; }
int kiMemRedlineOn() { return M().memEnv.redlineOn; }
peMemPoolId_t kiMemGetMaxPoolId() { return M().memEnv.maxPoolId; }
peMemPoolId_t kiMemGetInitPool() { return M().memEnv.initPool; }
void kiMemSetInitPool(peMemPoolId_t poolId) { M().memEnv.initPool = poolId; }
kiMemStats_t* kiMemGetGlobalStats() { return M().memEnv.globalStats; }

kiMemStats_t* kiMemGetStats(peMemPoolId_t poolId)
{
    kiMemPool_t* p = poolRecord(poolId);
    return p ? p->pStats : nullptr;
}

kiMemHdr_t* kiMemGetHdr(void* ptr) { return hdrOf(ptr); }

// Destroys the pool records in place, for the sake of their mutexes. This has to happen before
// memEnv is cleared, because the table pointer goes with it. The memory areas belong to whoever
// passed them in and are not freed.
void kiMemReset()
{
    if (M().memEnv.table) {
        for (int i = 0; i <= M().memEnv.maxPoolId; i++)
            if (M().memEnv.table[i])
                M().memEnv.table[i]->~kiMemPool_t();
    }
    M().memEnv = kiMemEnv_t{};
    M().pool0 = nullptr;
}

// Builds pool 0 over the caller's area, which must outlive the pools. Pool 0 is linear, so the
// table and statistics taken from it are never given back one by one.
void kiMemInit(peMemPoolId_t maxPoolId, int statsOn, int redlineOn, void* area, uint32_t areaSize)
{
    M().memEnv = kiMemEnv_t{};
    M().memEnv.redlineOn = redlineOn;
    M().memEnv.maxPoolId = maxPoolId;
    M().pool0 = new (M().pool0Store) kiMemPool_t{};
    M().pool0->objectType = PE_TAG_POOL;
    M().pool0->name = "SYSHEAP";
    M().pool0->poolId = 0;
    M().pool0->allocType = PE_MEM_LINEAR_ALLOC_TYPE;
    uintptr_t start = reinterpret_cast<uintptr_t>(area);
    // Rounds up to a multiple of sizeof(peAlign_t). With a size of 8, an area at 0x1003 starts at
    // 0x1008 and loses 5 bytes.
    uintptr_t aligned = (start + sizeof(peAlign_t) - 1) & ~(uintptr_t)(sizeof(peAlign_t) - 1);
    M().pool0->mgt.linear.start = reinterpret_cast<uint8_t*>(aligned);
    M().pool0->mgt.linear.size = areaSize - (uint32_t)(aligned - start);
    M().pool0->mgt.linear.used = 0;

    // The table is taken from pool 0 before pool 0 is in it.
    kiMemPool_t* tmp[1] = {M().pool0};
    // Allocation looks pools up through the table, so a one-entry table on the stack, with
    // maxPoolId 0, serves this one request. It must be replaced before the function returns.
    M().memEnv.table = tmp;
    M().memEnv.maxPoolId = 0;
    auto** table = static_cast<kiMemPool_t**>(kiMemAlloc((maxPoolId + 1u) * sizeof(kiMemPool_t*), 0));
    PE_ASSERT_T(table != nullptr, "pMemHdrTable != ((void *)0)");
    std::memset(table, 0, (maxPoolId + 1u) * sizeof(kiMemPool_t*));
    table[0] = M().pool0;
    M().memEnv.table = table;
    M().memEnv.maxPoolId = maxPoolId;
    if (statsOn) {
        auto* g = static_cast<kiMemStats_t*>(kiMemAlloc(sizeof(kiMemStats_t), 0));
        PE_ASSERT_T(g != nullptr, "pMemHdrStats1 != ((void *)0)");
        auto* s0 = static_cast<kiMemStats_t*>(kiMemAlloc(sizeof(kiMemStats_t), 0));
        PE_ASSERT_T(s0 != nullptr, "pMemHdrStats2 != ((void *)0)");
        std::memset(g, 0, sizeof(*g));
        std::memset(s0, 0, sizeof(*s0));
        g->objectType = s0->objectType = PE_TAG_STAT;
        uint32_t tableBytes = (maxPoolId + 1u) * sizeof(kiMemPool_t*);
        // These three blocks were taken before any statistics existed, so they are charged by
        // hand. With maxPoolId 9 and 8-byte pointers that is 80 + 32 + 32 = 144 user bytes and 120
        // + 72 + 72 = 264 charged bytes.
        for (uint32_t sz : {tableBytes, (uint32_t)sizeof(kiMemStats_t), (uint32_t)sizeof(kiMemStats_t)}) {
            statsCharge(s0, sz, kiMemBlockCharge(sz));
            statsCharge(g, sz, kiMemBlockCharge(sz));
        }
        M().memEnv.globalStats = g;
        M().pool0->pStats = s0;
    }
    M().memEnv.initPool = 0;
    M().memEnv.poolCount = 1;
}

// The id must be in range and not yet taken. Records come from the init pool. The name is kept as
// a pointer and the area is used in place, so both must outlive the pool.
void* kiMemPoolCreate(int allocType, const char* name, void* area, uint32_t areaSize, peMemPoolId_t poolId,
                      int statsOn, uint32_t blockDataSize)
{
    PE_ASSERT_T(kiMemVerifyAllocType(allocType), "kiMemVerifyAllocType (allocType)");
    PE_ASSERT_T(kiMemVerifyIdGetPtr(poolId) == nullptr, "kiMemVerifyIdGetPtr(poolId) == ((void *)0)");
    void* mem = kiMemAlloc(sizeof(kiMemPool_t), M().memEnv.initPool);
    PE_ASSERT_T(mem != nullptr, "pPoolMgt != ((void *)0)");
    // Pool memory is not cleared, so the record is constructed in place, which also builds its
    // mutex.
    auto* pool = new (mem) kiMemPool_t{};
    if (statsOn) {
        auto* st = static_cast<kiMemStats_t*>(kiMemAlloc(sizeof(kiMemStats_t), M().memEnv.initPool));
        PE_ASSERT_T(st != nullptr, "pPoolMgt->pStats != ((void *)0)");
        std::memset(st, 0, sizeof(*st));
        st->objectType = PE_TAG_STAT;
        pool->pStats = st;
    }
    pool->objectType = PE_TAG_POOL;
    pool->allocType = allocType;
    pool->name = name;
    pool->poolId = poolId;
    // The id resolves from here on, but the allocator part is filled in below, so no other thread
    // may use it before this call returns.
    M().memEnv.table[poolId] = pool;

    uintptr_t start = reinterpret_cast<uintptr_t>(area);
    uintptr_t aligned = (start + sizeof(peAlign_t) - 1) & ~(uintptr_t)(sizeof(peAlign_t) - 1);
    uint32_t shrink = (uint32_t)(aligned - start);
    // An area smaller than the alignment skip gives 0 instead of wrapping to a huge size.
    uint32_t size = areaSize > shrink ? areaSize - shrink : 0;
    auto* base = reinterpret_cast<uint8_t*>(aligned);
    switch (allocType) {
    case PE_MEM_LINEAR_ALLOC_TYPE:
        pool->mgt.linear.start = base;
        pool->mgt.linear.size = size;
        pool->mgt.linear.used = 0;
        break;
    case PE_MEM_FIXED_BLOCK_ALLOC_TYPE: {
        auto& f = pool->mgt.fixedBlock;
        // For blockDataSize 100 the block is 104 + 40 = 144 bytes, holds 104 data bytes and has a
        // stride of 152; an area of 1000 bytes then gives 6 slots.
        f.blockSize = kiMemBlockCharge(blockDataSize);
        f.blockDataSize = f.blockSize - KI_MEM_OVERHEAD;
        f.stride = f.blockSize + 8;
        uint32_t numBlocks = size / f.stride;
        PE_ASSERT(numBlocks > 0);
        f.slots = base;
        for (uint32_t i = 0; i < numBlocks; i++) {
            uint32_t* links = slotLinks(pool, i);
            links[0] = i ? i - 1 : KI_MEM_NO_SLOT;
            links[1] = i + 1 < numBlocks ? i + 1 : KI_MEM_NO_SLOT;
        }
        f.pFreeBlockList = 0;
        f.allocList = KI_MEM_NO_SLOT;
        f.freeCount = f.lowFreeCount = f.totalCount = numBlocks;
        break;
    }
    case PE_MEM_VAR_SIZE_ALLOC_TYPE:
        pool->mgt.varSize.bytePool = heapCreate(base, size);
        PE_ASSERT_T(pool->mgt.varSize.bytePool != nullptr, "pPoolMgt->mgt.varSize.bytePool != ((void *)0)");
        break;
    case PE_MEM_LOGICAL_ALLOC_TYPE:
        for (auto& m : pool->mgt.logical.members)
            m = PE_MEM_POOL_ID_NONE;
        break;
    default:
        peFatalError(__FILE__, __LINE__, 0, "kiMemPoolCreate:  Invalid allocType");
    }
    M().memEnv.poolCount++;
    return pool;
}

// Members are tried in the order given. They must exist already while poolId must still be unused,
// so a logical pool cannot contain itself and the recursion in logicalAlloc ends.
void kiMemLogicalPoolCreate(const char* name, int statsOn, peMemPoolId_t poolId, int count,
                            const peMemPoolId_t* memberIds)
{
    PE_ASSERT_T(count <= 4, "numAssignedPoolIds <= 4");
    for (int i = 0; i < count; i++)
        PE_ASSERT_T(kiMemVerifyIdGetPtr(memberIds[i]) != nullptr,
                    "kiMemVerifyIdGetPtr(assignedPoolId) != ((void *)0)");
    auto* pool = static_cast<kiMemPool_t*>(
        kiMemPoolCreate(PE_MEM_LOGICAL_ALLOC_TYPE, name, nullptr, 0, poolId, statsOn, 0));
    // Must follow the creation, which sets the four entries to PE_MEM_POOL_ID_NONE; the first
    // entry left that way ends the search.
    for (int i = 0; i < count; i++)
        pool->mgt.logical.members[i] = memberIds[i];
}

void* kiMemAlloc(uint32_t size, peMemPoolId_t poolId)
{
    kiMemPool_t* phys = nullptr;
    return allocFrom(size, poolId, &phys);
}

// Takes back a block from a fixed-block or heap pool. Linear blocks, pool 0's among them, fail the
// type check. Null is not accepted, because the header is read from just below the pointer.
void kiMemFree(void* ptr)
{
    PE_ASSERT_T((reinterpret_cast<uintptr_t>(ptr) & (sizeof(peAlign_t) - 1)) == 0,
                "((unsigned long)(pMem) & (sizeof(peAlign_t) - 1)) == 0");
    if (M().memEnv.redlineOn)
        PE_ASSERT_T(kiMemCheckRedlineBanners(ptr), "kiMemCheckRedlineBanners (pUserMem)");
    kiMemHdr_t* h = hdrOf(ptr);
    PE_ASSERT_T(h->memFlags & 1, "pMemHdr->memFlags & 1");
    kiMemPool_t* pool = poolRecord((peMemPoolId_t)h->poolId);
    PE_ASSERT_T(pool != nullptr, "pPoolMgtPhysical != ((void *)0)");
    PE_ASSERT_T(pool->allocType == PE_MEM_FIXED_BLOCK_ALLOC_TYPE || pool->allocType == PE_MEM_VAR_SIZE_ALLOC_TYPE,
                "pPoolMgtPhysical->allocType == PE_MEM_VAR_SIZE_ALLOC_TYPE");
    // A second free of a fixed block now fails the check above, until the slot is handed out
    // again.
    h->memFlags &= ~1u;
    uint32_t size = h->size;
    uint8_t* block = blockOf(ptr);
    {
        std::lock_guard<std::mutex> g(pool->lock);
        uint32_t charge = chargeOf(pool, size);
        statsUncharge(pool->pStats, size, charge);
        statsUncharge(M().memEnv.globalStats, size, charge);
        // The logical pools the block came through were charged the same amounts, so they are
        // credited here too.
        for (uint32_t lid : {h->poolIdLogical1, h->poolIdLogical2})
            if (lid != PE_MEM_POOL_ID_NONE)
                if (kiMemPool_t* lp = poolRecord((peMemPoolId_t)lid))
                    statsUncharge(lp->pStats, size, charge);
        if (pool->allocType == PE_MEM_FIXED_BLOCK_ALLOC_TYPE) {
            auto& f = pool->mgt.fixedBlock;
            uint32_t idx = slotIndex(pool, block);
            uint32_t* links = slotLinks(pool, idx);
            // Without a previous slot the block was the head of the allocated list, so the head
            // itself has to move on.
            if (links[0] != KI_MEM_NO_SLOT)
                slotLinks(pool, links[0])[1] = links[1];
            else
                f.allocList = links[1];
            if (links[1] != KI_MEM_NO_SLOT)
                slotLinks(pool, links[1])[0] = links[0];
            links[0] = KI_MEM_NO_SLOT;
            links[1] = f.pFreeBlockList;
            if (f.pFreeBlockList != KI_MEM_NO_SLOT)
                slotLinks(pool, f.pFreeBlockList)[0] = idx;
            // Freed slots go to the front, so the last one freed is the next one used.
            f.pFreeBlockList = idx;
            f.freeCount++;
            return;
        }
    }
    heapFree(pool->mgt.varSize.bytePool, block);
}

// Gives a zeroed array with a banner before the first entry and one in the last 8 bytes of each
// entry. Three entries of 64 bytes take 200: entries at 8, 72 and 136, banners at 0, 64, 128 and
// 192. The result points 8 bytes into the allocation, so it is not a pointer for kiMemFree.
void* kiMemAllocArray(uint32_t sizeofEntry, uint32_t count, peMemPoolId_t poolId)
{
    PE_ASSERT_T((sizeofEntry & (sizeof(peAlign_t) - 1)) == 0,
                "((unsigned long)(sizeofEntry) & (sizeof(peAlign_t) - 1)) == 0");
    uint32_t bytes = sizeofEntry * count + KI_MEM_BANNER;
    auto* p = static_cast<uint8_t*>(kiMemAlloc(bytes, poolId));
    if (!p)
        return nullptr;
    std::memset(p, 0, bytes);
    uint8_t* first = p + KI_MEM_BANNER;
    if (M().memEnv.redlineOn)
        kiMemSetArrayRedlineBanners(first, sizeofEntry, count);
    return first;
}

// Resizes in place or not at all; null leaves the old block unchanged and still the caller's. With
// blockDataSize 104, a new size of 104 succeeds and 105 gives null.
void* kiMemRealloc(void* ptr, uint32_t newSize)
{
    if (M().memEnv.redlineOn)
        PE_ASSERT_T(kiMemCheckRedlineBanners(ptr), "kiMemCheckRedlineBanners (pMem)");
    kiMemHdr_t* h = hdrOf(ptr);
    kiMemPool_t* pool = poolRecord((peMemPoolId_t)h->poolId);
    if (!pool || pool->allocType != PE_MEM_FIXED_BLOCK_ALLOC_TYPE || pool->mgt.fixedBlock.blockDataSize < newSize)
        return nullptr;
    h->size = newSize;
    // The tail banner follows the rounded size, so it has to be written again at its new place.
    if (M().memEnv.redlineOn)
        kiMemSetRedlineBanners(ptr);
    return ptr;
}

// Gives the room in the slot, not the size asked for, and 0 for a block from another type of pool.
uint32_t kiMemGetBlockSize(void* ptr)
{
    kiMemPool_t* pool = poolRecord((peMemPoolId_t)hdrOf(ptr)->poolId);
    return pool && pool->allocType == PE_MEM_FIXED_BLOCK_ALLOC_TYPE ? pool->mgt.fixedBlock.blockDataSize : 0;
}

uint32_t kiMemGetHeadRoom(peMemPoolId_t poolId)
{
    kiMemPool_t* p = kiMemVerifyIdGetPtr(poolId);
    PE_ASSERT_T(p != nullptr, "pPoolMgt != ((void *)0)");
    return p->headRoom;
}

void kiMemSetHeadRoom(peMemPoolId_t poolId, uint32_t bytes)
{
    kiMemPool_t* p = kiMemVerifyIdGetPtr(poolId);
    PE_ASSERT_T(p != nullptr, "pPoolMgt != ((void *)0)");
    p->headRoom = bytes;
}

// An id out of range asserts, but an unused one returns null, which pool creation relies on to see
// that an id is free. Pool 0 skips the banner check because its record was not allocated from a
// pool and has no banners.
kiMemPool_t* kiMemVerifyIdGetPtr(peMemPoolId_t poolId)
{
    PE_ASSERT_T(poolId <= M().memEnv.maxPoolId, "poolId <= kiEnv.memEnv.maxPoolId");
    kiMemPool_t* p = M().memEnv.table ? M().memEnv.table[poolId] : nullptr;
    if (p && poolId != 0 && M().memEnv.redlineOn)
        PE_ASSERT_T(kiMemCheckRedlineBanners(p), "kiMemCheckRedlineBanners (pMemPoolMgt)");
    return p;
}

// The tail sits after the rounded size: for 20 bytes it starts at offset 24, so a write to bytes
// 20 to 23 goes unnoticed. With redlining off the answer is 1.
int kiMemCheckRedlineBanners(const void* ptr)
{
    if (!M().memEnv.redlineOn)
        return 1;
    const uint8_t* block = blockOf(ptr);
    const uint8_t* tail = static_cast<const uint8_t*>(ptr) + peRound8(hdrOf(ptr)->size);
    return std::memcmp(block, kBannerHead, 8) == 0 && std::memcmp(tail, kBannerTail, 8) == 0;
}

void kiMemSetRedlineBanners(void* ptr)
{
    std::memcpy(blockOf(ptr), kBannerHead, 8);
    std::memcpy(static_cast<uint8_t*>(ptr) + peRound8(hdrOf(ptr)->size), kBannerTail, 8);
}

// The banner before an entry is the last 8 bytes of the entry in front of it, or the array's
// leading banner for the first one.
int kiMemCheckArrayElementRedlineBanner(const void* elem, uint32_t sizeofEntry)
{
    if (!M().memEnv.redlineOn)
        return 1;
    const uint8_t* e = static_cast<const uint8_t*>(elem);
    return std::memcmp(e - 8, kBannerArray, 8) == 0 && std::memcmp(e + sizeofEntry - 8, kBannerArray, 8) == 0;
}

// Overwrites the end of each entry, so the entry type must keep its last 8 bytes free for this.
void kiMemSetArrayRedlineBanners(void* first, uint32_t sizeofEntry, uint32_t count)
{
    auto* e = static_cast<uint8_t*>(first);
    std::memcpy(e - 8, kBannerArray, 8);
    for (uint32_t i = 0; i < count; i++)
        std::memcpy(e + (size_t)i * sizeofEntry + sizeofEntry - 8, kBannerArray, 8);
}

// Logical pools print nothing, since they hold no space of their own.
void kiMemPrintPools()
{
    for (uint32_t id = 0; id <= M().memEnv.maxPoolId; id++) {
        kiMemPool_t* p = M().memEnv.table ? M().memEnv.table[id] : nullptr;
        if (!p)
            continue;
        switch (p->allocType) {
        case PE_MEM_VAR_SIZE_ALLOC_TYPE: {
            char prefix[96];
            std::snprintf(prefix, sizeof prefix, "Pool%d %s:", (int)id, p->name);
            heapShow(p->mgt.varSize.bytePool, prefix);
            break;
        }
        case PE_MEM_FIXED_BLOCK_ALLOC_TYPE:
            kiLog(0, "Pool%d %s blocks(%d): %d/%d, lowfree=%d", (int)id, p->name,
                         (int)p->mgt.fixedBlock.stride, (int)p->mgt.fixedBlock.freeCount,
                         (int)p->mgt.fixedBlock.totalCount, (int)p->mgt.fixedBlock.lowFreeCount);
            break;
        case PE_MEM_LINEAR_ALLOC_TYPE:
            kiLog(0, "Pool%d %s used: %d/%d bytes", (int)id, p->name,
                         (int)p->mgt.linear.used, (int)p->mgt.linear.size);
            break;
        default:
            break;
        }
    }
}
