/*
 * Hands out memory from two sorts of pool: equal blocks whose free list runs through the blocks
 * themselves, and address ranges tracked by separate descriptors, so that the range memory itself
 * is not touched. An allocation tests a reserve for its priority, and on failure counts it and
 * lets the triage hook free something before trying again. A descriptor moves between free list,
 * spare list and block holder. Creation links a pool into its owner's lists, which the display
 * functions walk, so it must be destroyed before its storage goes.
 */
#include "sensor/src/hal/smc0_pool.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sensor/src/hal/hal_ctx.h"
#include "sensor/src/hal/hal_env.h"

namespace {
constexpr const char* SRC = "smc0_pool";

template <class P>
void unlinkPool(P*& head, P* pool) {
    for (P** pp = &head; *pp; pp = &(*pp)->NextPool) {
        if (*pp == pool) {
            *pp = pool->NextPool;
            return;
        }
    }
}

template <class P>
void pushPool(P*& head, P* pool) {
    unlinkPool(head, pool);  // a pool created again keeps one list entry
    // Were the pool still the head here, this link would point to itself and a walk of the list
    // would never end.
    pool->NextPool = head;
    head = pool;
}

// Counts attempts, not requests: one that fails, goes through triage and fails again adds two.
void fail(halCtx_t* owner, uint32_t* fails, int pri) {
    ++fails[pri];
    if (owner)
        ++owner->pools.failTotal;
}

smc0blk_t* takeSpare(smc0poolV_t* p) {
    smc0blk_t* d = p->Spare;
    if (!d)
        return nullptr;
    p->Spare = d->next;
    if (--p->SpareCount < p->SpareLowWater)
        p->SpareLowWater = p->SpareCount;
    return d;
}

void putSpare(smc0poolV_t* p, smc0blk_t* d) {
    d->next = p->Spare;
    d->pool = p;
    p->Spare = d;
    ++p->SpareCount;
}

// Merges the free range [addr, addr + size) held by `blk` with its neighbours and lists it.
void insertFree(smc0poolV_t* p, smc0blk_t* blk) {
    const halCtx_t& hal = *p->Owner;
    // The alignment gap returns with the block: one at 0x1100 with Gap 0xF0 frees from 0x1010.
    uint32_t start = blk->Addr - blk->Gap;
    uint64_t end = uint64_t(blk->Addr) + blk->Size;
    smc0blk_t** pp = &p->FreeList;
    while (smc0blk_t* r = *pp) {
        const uint64_t rEnd = uint64_t(r->Addr) + r->Size;
        // Listed ranges never touch each other, so there is at most one neighbour on each side and
        // a single pass finds both. With [0x1000, 0x1010) and [0x1200, 0x2000) listed, freeing
        // [0x1010, 0x1200) leaves [0x1000, 0x2000).
        if (rEnd == start || r->Addr == end) {
            if (rEnd == start)
                start = r->Addr;
            else
                end = rEnd;
            *pp = r->next;
            putSpare(p, r);
            continue;
        }
        if (r->Addr < end && rEnd > start) {
            halLog(hal, "SMC", 0, "smc0poolV_free: %08X:%08X %08X+%08X", start, static_cast<uint32_t>(end), r->Addr,
                   r->Size);
            halFatal(hal, SRC, __LINE__, "Block Overlap Corruption");
        }
        pp = &r->next;
    }
    // The freed block's own descriptor takes over the merged range, so freeing never needs a spare
    // one.
    blk->Addr = start;
    blk->Size = static_cast<uint32_t>(end - start);
    blk->Gap = 0;
    blk->next = p->FreeList;
    p->FreeList = blk;
}

// One best-fit attempt: takes the smallest range that still holds the request after alignment and
// cuts the block from its low end.
smc0blk_t* tryAlloc(smc0poolV_t* p, int pri, uint32_t need, uint32_t alignMask) {
    // Tested before the block is taken, so the block may eat into the reserve: with 1000 reserved
    // and 1000 free, 512 can still go out.
    if (p->FreeBytes < p->Reserve[pri])
        return nullptr;
    smc0blk_t** bestLink = nullptr;
    uint32_t bestGap = 0;
    for (smc0blk_t** pp = &p->FreeList; *pp; pp = &(*pp)->next) {
        smc0blk_t* r = *pp;
        if (r->Size < need || (bestLink && r->Size >= (*bestLink)->Size))
            continue;
        // Addr 0x1010 with mask 0xFF gives low 0x10 and gap 0xF0, so the block starts at 0x1100.
        const uint32_t low = r->Addr & alignMask;
        const uint32_t gap = low ? alignMask - low + 1 : 0;
        if (uint64_t(gap) + need > r->Size)
            continue;
        bestLink = pp;
        bestGap = gap;
    }
    if (!bestLink)
        return nullptr;
    smc0blk_t* r = *bestLink;
    smc0blk_t* blk;
    // A range used to its end gives the block its own descriptor; a split needs a spare one and
    // fails without it, before anything has changed.
    if (r->Size == bestGap + need) {
        *bestLink = r->next;
        blk = r;
        blk->Addr += bestGap;
    } else {
        blk = takeSpare(p);
        if (!blk)
            return nullptr;
        blk->Addr = r->Addr + bestGap;
        r->Addr += bestGap + need;
        r->Size -= bestGap + need;
    }
    blk->pool = p;
    blk->Size = need;
    blk->Gap = static_cast<uint16_t>(bestGap);
    blk->Kind = p->Kind;
    blk->Flags = 0;
    blk->next = nullptr;
    // The gap stays counted as free although no listed range holds it; smc0poolV_free likewise
    // adds back just Size.
    p->FreeBytes -= need;
    if (p->FreeBytes < p->LowWater)
        p->LowWater = p->FreeBytes;
    return blk;
}
}  // namespace

// The record must be zeroed or come from an earlier creation, since its old Start is freed.
// Reserve and the triage hook are left as they are.
void smc0pool_create(halCtx_t& hal, smc0pool_t* pool, uint32_t blockSize, int count, const char* name) {
    blockSize = (blockSize + 3u) & ~3u;
    HAL_CHECK(hal, SRC, blockSize >= sizeof(void*) && count > 0 && count <= 0xFFFF);
    std::free(pool->Start);
    auto* area = static_cast<uint8_t*>(std::calloc(count, blockSize));
    if (!area)
        halFatal(hal, SRC, __LINE__, "blk != 0");
    pool->Owner = &hal;
    pool->Start = area;
    pool->End = area + size_t(blockSize) * count;
    pool->BlockSize = blockSize;
    pool->Name = name;
    // The highest-addressed block is handed out first.
    void* head = nullptr;
    for (int i = 0; i < count; ++i) {
        uint8_t* b = area + size_t(blockSize) * i;
        // Copied bytewise, since blocks a multiple of 4 long need not align an 8-byte pointer.
        std::memcpy(b, &head, sizeof head);
        head = b;
    }
    pool->Head = head;
    pool->Count = pool->LowWater = pool->Free = static_cast<uint16_t>(count);
    pushPool(hal.pools.fixedList, pool);
}

void* smc0pool_alloc(smc0pool_t* pool, int pri) {
    HAL_CHECK(*pool->Owner, SRC, pri >= 0 && pri < SMC0POOL_NPRI);
    // Taking a block must leave Reserve[pri] free: with Reserve 4 and Free 3 the hook is asked for
    // 2. A hook that can free nothing must return 0, or this loop goes on.
    while (pool->Free <= pool->Reserve[pri]) {
        fail(pool->Owner, pool->Fails, pri);
        if (!pool->Triage || !pool->Triage(pool->TriageSelf, pri, pool->Reserve[pri] - pool->Free + 1))
            return nullptr;
    }
    void* blk = pool->Head;
    if (!blk)
        halFatal(*pool->Owner, SRC, __LINE__, "blk != 0");
    // Read before the block is cleared, which wipes the link.
    std::memcpy(&pool->Head, blk, sizeof(void*));
    if (--pool->Free < pool->LowWater)
        pool->LowWater = pool->Free;
    std::memset(blk, 0, pool->BlockSize);
    return blk;
}

void smc0pool_free(smc0pool_t* pool, void* block) {
    auto* b = static_cast<uint8_t*>(block);
    if (!(b >= pool->Start && b < pool->End))
        halFatal(*pool->Owner, SRC, __LINE__, "blk >= pool->Start && blk < pool->End");
    std::memcpy(b, &pool->Head, sizeof(void*));
    pool->Head = b;
    ++pool->Free;
}

// Unlinks first, because the reset wipes the links.
void smc0pool_destroy(smc0pool_t* pool) {
    if (pool->Owner)
        unlinkPool(pool->Owner->pools.fixedList, pool);
    std::free(pool->Start);
    *pool = smc0pool_t{};
}

// The first descriptor starts as the whole range; blocks and free ranges together can't outnumber
// the descriptors.
smc0poolV_t* smc0poolV_create(halCtx_t& hal, smc0poolV_t* pool, uint32_t base, uint32_t size, int descriptors, uint8_t kind,
                              const char* name) {
    HAL_CHECK(hal, SRC, descriptors > 0 && descriptors <= 0xFFFF);
    std::free(pool->Desc);
    auto* desc = static_cast<smc0blk_t*>(std::calloc(descriptors, sizeof(smc0blk_t)));
    if (!desc)
        halFatal(hal, SRC, __LINE__, "block != 0");
    pool->Owner = &hal;
    pool->Desc = desc;
    pool->nDesc = static_cast<uint16_t>(descriptors);
    pool->Kind = kind;
    pool->Name = name;
    pool->FreeList = nullptr;
    pool->Spare = nullptr;
    pool->SpareCount = 0;
    for (int i = descriptors - 1; i >= 1; --i)
        putSpare(pool, &desc[i]);
    pool->SpareLowWater = pool->SpareCount;
    desc[0] = smc0blk_t{nullptr, pool, base, size, 0, kind, 0};
    if (size)
        pool->FreeList = &desc[0];
    else
        putSpare(pool, &desc[0]);
    pool->Base = base;
    pool->Capacity = pool->FreeBytes = pool->LowWater = size;
    pushPool(hal.pools.varList, pool);
    return pool;
}

smc0blk_t* smc0poolV_alloc(smc0poolV_t* pool, int pri, uint32_t size, uint32_t alignMask) {
    HAL_CHECK(*pool->Owner, SRC, pri >= 0 && pri < SMC0POOL_NPRI);
    // 100 bytes with mask 0xFF become 256; 64 bits keep a huge size from wrapping to a small one.
    // Zero or more than the capacity returns null with no failure counted.
    const uint64_t need64 = (uint64_t(size) + alignMask) & ~uint64_t(alignMask);
    if (need64 > pool->Capacity || need64 == 0)
        return nullptr;
    const auto need = static_cast<uint32_t>(need64);
    for (;;) {
        if (smc0blk_t* b = tryAlloc(pool, pri, need, alignMask))
            return b;
        fail(pool->Owner, pool->Fails, pri);
        if (!pool->Triage || !pool->Triage(pool->TriageSelf, pri, need))
            return nullptr;
    }
}

void smc0poolV_free(smc0blk_t* blk) {
    if (!blk)
        return;
    smc0poolV_t* p = blk->pool;
    if (!p) {  // a block of no pool has no chip layer to report through
        std::fprintf(stderr, "%s: p != nullptr && blk >= p->Desc && blk < p->Desc + p->nDesc\n", SRC);
        std::abort();
    }
    const halCtx_t& hal = *p->Owner;
    HAL_CHECK(hal, SRC, p != nullptr && blk >= p->Desc && blk < p->Desc + p->nDesc);
    // Must come before the merge, which widens blk->Size.
    p->FreeBytes += blk->Size;
    insertFree(p, blk);
}

void smc0poolV_trim(smc0blk_t* blk, uint32_t newSize) {
    smc0poolV_t* p = blk->pool;
    // The tail must exceed 4096 bytes: a block of 8192 can be cut to 4095 but not to 4096.
    if (!(uint64_t(newSize) + 4096 < blk->Size && newSize <= 0x80000000u))
        return;
    smc0blk_t* tail = takeSpare(p);
    if (!tail)
        return;
    *tail = smc0blk_t{nullptr, p, blk->Addr + newSize, blk->Size - newSize, 0, blk->Kind, 0};
    blk->Size = newSize;
    smc0poolV_free(tail);
}

uint32_t smc0poolV_freeBytes(const smc0poolV_t* pool) { return pool->FreeBytes; }

uint32_t smc0poolV_largest(const smc0poolV_t* pool, int* ranges) {
    uint32_t largest = 0;
    int n = 0;
    for (const smc0blk_t* r = pool->FreeList; r; r = r->next, ++n)
        largest = r->Size > largest ? r->Size : largest;
    if (ranges)
        *ranges = n;
    return largest;
}

void smc0poolV_destroy(smc0poolV_t* pool) {
    if (pool->Owner)
        unlinkPool(pool->Owner->pools.varList, pool);
    std::free(pool->Desc);
    *pool = smc0poolV_t{};
}

void smc0pool_Show(const halCtx_t& hal) {
    for (smc0pool_t* p = hal.pools.fixedList; p; p = p->NextPool)
        halLog(hal, "SMC", 0, "%s Free=%04X/%04X*%03X LWM=%04X", p->Name, p->Free, p->Count, p->BlockSize, p->LowWater);
    for (smc0poolV_t* p = hal.pools.varList; p; p = p->NextPool) {
        int ranges = 0;
        const uint32_t largest = smc0poolV_largest(p, &ranges);
        halLog(hal, "SMC", 0, "%s %07X/%07X LWM=%07X+%03d Max=%07X nBlk=%03d+%03d", p->Name, p->FreeBytes, p->Capacity,
               p->LowWater, p->SpareLowWater, largest, ranges, p->SpareCount);
    }
}

namespace {
// Clears each counter it prints, so the next call shows just later failures; the owner's total is
// not touched.
void showFails(const halCtx_t& hal, const char* name, uint32_t* fails) {
    std::string line;
    for (int pri = SMC0POOL_NPRI - 1; pri >= 0; --pri) {
        if (!fails[pri])
            continue;
        line += " " + std::to_string(pri) + "=" + std::to_string(fails[pri]) + ";";
        fails[pri] = 0;
    }
    if (!line.empty())
        halLog(hal, "SMC", 6, "%s%s", name, line.c_str());
}
}  // namespace

void smc0pool_ShowFails(const halCtx_t& hal) {
    for (smc0pool_t* p = hal.pools.fixedList; p; p = p->NextPool)
        showFails(hal, p->Name, p->Fails);
    for (smc0poolV_t* p = hal.pools.varList; p; p = p->NextPool)
        showFails(hal, p->Name, p->Fails);
}

uint64_t smc0pool_FailTotal(const halCtx_t& hal) { return hal.pools.failTotal; }
