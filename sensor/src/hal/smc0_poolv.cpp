/*
 * Hands out blocks from address ranges, keeping the free ranges in a map from start address to
 * size and the blocks' descriptors in a fixed array with a stack of spare ones. An allocation
 * takes the lowest range that fits; a free or a trim puts bytes back and merges them with their
 * neighbours. A mutex in each pool guards its map, stack and counters, while creation and the list
 * of pools take no lock.
 */
#include "sensor/src/hal/smc0_poolv.h"

#include <iterator>

#include "sensor/src/hal/hal_env.h"

namespace {
constexpr const char* SRC = "smc0_poolv";
smc0poolV_t* poolList;

// Blocks handed out plus free ranges, each holding a descriptor, must stay within the pool's.
bool descAvailable(smc0poolV_t* p, size_t extraRanges) {
    // With 4 descriptors, 1 block out and 2 free ranges, one more range fits but two do not.
    const size_t used = p->Desc.size() - p->spare.size();
    return used + p->freeMap.size() + extraRanges <= p->Desc.size();
}

// Caller holds the lock, passes a non-zero size and adjusts Used itself. Free ranges stay sorted
// and never touch, so just the two nearest need a look: with 0x1000+0x100 and 0x1300+0x100 listed,
// freeing 0x1100+0x200 leaves 0x1000+0x400.
void insertFree(smc0poolV_t* p, uint32_t addr, uint32_t size) {
    auto next = p->freeMap.lower_bound(addr);
    if (next != p->freeMap.end() && next->first < addr + size)
        halFatal(SRC, __LINE__, "Block Overlap Corruption");
    if (next != p->freeMap.begin()) {
        auto prev = std::prev(next);
        if (prev->first + prev->second > addr)
            halFatal(SRC, __LINE__, "Block Overlap Corruption");
        if (prev->first + prev->second == addr) {
            prev->second += size;
            if (next != p->freeMap.end() && prev->first + prev->second == next->first) {
                prev->second += next->second;
                p->freeMap.erase(next);
            }
            return;
        }
    }
    if (next != p->freeMap.end() && addr + size == next->first) {
        // The start address is the key, so the range is erased and entered anew; its size must be
        // read before the erase.
        const uint32_t merged = size + next->second;
        p->freeMap.erase(next);
        p->freeMap.emplace(addr, merged);
        return;
    }
    p->freeMap.emplace(addr, size);
}

smc0blk_t* tryAlloc(smc0poolV_t* p, uint32_t size, uint32_t alignMask) {
    std::lock_guard<std::mutex> g(p->lock);
    if (p->spare.empty())
        return nullptr;
    for (auto it = p->freeMap.begin(); it != p->freeMap.end(); ++it) {
        const uint64_t base = it->first, end = base + it->second;
        const uint64_t at = (base + alignMask) & ~static_cast<uint64_t>(alignMask);
        if (at + size > end)
            continue;
        // The range's descriptor goes to the block; each piece left over needs one.
        const size_t extra = (at > base ? 1 : 0) + (at + size < end ? 1 : 0);
        // Goes on rather than giving up, since a later range may fit exactly and need no extra
        // descriptor.
        if (!descAvailable(p, extra))
            continue;
        // For a range from 0x1010 to 0x1410, size 0x100 and mask 0xFF, the block goes to 0x1100,
        // and 0x1010+0xF0 and 0x1200+0x210 stay free.
        p->freeMap.erase(it);
        if (at > base)
            p->freeMap.emplace(static_cast<uint32_t>(base), static_cast<uint32_t>(at - base));
        if (at + size < end)
            p->freeMap.emplace(static_cast<uint32_t>(at + size), static_cast<uint32_t>(end - at - size));
        smc0blk_t* b = p->spare.back();
        p->spare.pop_back();
        *b = smc0blk_t{nullptr, p, static_cast<uint32_t>(at), size, p->Host, 0};
        p->Used += size;
        if (p->Used > p->MaxUsed)
            p->MaxUsed = p->Used;
        return b;
    }
    return nullptr;
}
}  // namespace

smc0poolV_t* smc0poolV_create(smc0poolV_t* pool, uint32_t start, uint32_t size, int nDesc, uint8_t host,
                              const char* name) {
    HAL_ASSERT(SRC, nDesc > 0);
    pool->Name = name;
    pool->Start = start;
    pool->End = start + size;
    pool->Host = host;
    // Replaces the array that holds the block records, so no block of an earlier creation may
    // still be in use.
    pool->Desc.assign(static_cast<size_t>(nDesc), smc0blk_t{});
    pool->spare.clear();
    for (auto& d : pool->Desc)
        pool->spare.push_back(&d);
    pool->freeMap.clear();
    if (size)
        pool->freeMap.emplace(start, size);
    pool->Used = pool->MaxUsed = 0;
    for (auto& f : pool->AllocFail)
        f = 0;
    bool listed = false;
    for (smc0poolV_t* p = poolList; p; p = p->nextPool)
        listed |= p == pool;
    if (!listed) {
        pool->nextPool = poolList;
        poolList = pool;
    }
    return pool;
}

smc0blk_t* smc0poolV_alloc(smc0poolV_t* pool, int pri, uint32_t size, uint32_t alignMask) {
    HAL_ASSERT(SRC, pri >= 0 && pri < 8);
    // Wraps for sizes near 4 GiB: 0xFFFFFF80 with mask 0xFF rounds to 0, which the next test
    // rejects.
    const uint32_t rounded = (size + alignMask) & ~alignMask;
    if (size == 0 || rounded < size)
        return nullptr;
    smc0blk_t* b = tryAlloc(pool, rounded, alignMask);
    // The lock is not held here, so the hook can call smc0poolV_free, which takes it. There is one
    // retry, and a request that still fails counts once.
    if (!b && pool->Triage && pool->Triage(pri))
        b = tryAlloc(pool, rounded, alignMask);
    if (!b) {
        std::lock_guard<std::mutex> g(pool->lock);
        ++pool->AllocFail[pri];
    }
    return b;
}

void smc0poolV_free(smc0blk_t* blk) {
    if (!blk)
        return;
    smc0poolV_t* p = blk->pool;
    HAL_ASSERT(SRC, p != nullptr);
    std::lock_guard<std::mutex> g(p->lock);
    HAL_ASSERT(SRC, blk >= p->Desc.data() && blk < p->Desc.data() + p->Desc.size());
    HAL_ASSERT(SRC, blk->Addr >= p->Start && blk->Addr + blk->Size <= p->End);
    insertFree(p, blk->Addr, blk->Size);
    p->Used -= blk->Size;
    // A second free of this block then fails the null check above, unless the descriptor was
    // handed out again.
    blk->pool = nullptr;
    p->spare.push_back(blk);
}

void smc0poolV_trim(smc0blk_t* blk, uint32_t size) {
    smc0poolV_t* p = blk->pool;
    std::lock_guard<std::mutex> g(p->lock);
    // Testing the size first keeps the subtraction from wrapping. The tail may become a new range,
    // hence the descriptor check; 8192 can be cut to 4096 but not to 5000.
    if (size >= blk->Size || blk->Size - size < 4096 || !descAvailable(p, 1))
        return;
    insertFree(p, blk->Addr + size, blk->Size - size);
    p->Used -= blk->Size - size;
    blk->Size = size;
}

uint32_t smc0poolV_freeBytes(smc0poolV_t* pool) {
    std::lock_guard<std::mutex> g(pool->lock);
    return (pool->End - pool->Start) - pool->Used;
}

void smc0pool_Show() {
    for (smc0poolV_t* p = poolList; p; p = p->nextPool) {
        std::lock_guard<std::mutex> g(p->lock);
        uint32_t fails = 0;
        for (uint32_t f : p->AllocFail)
            fails += f;
        halLog("SMC", 0, "%s Free=%X/%X Blk=%d/%d Ranges=%d Max=%X Fail=%u", p->Name, (p->End - p->Start) - p->Used,
               p->End - p->Start, static_cast<int>(p->Desc.size() - p->spare.size()), static_cast<int>(p->Desc.size()),
               static_cast<int>(p->freeMap.size()), p->MaxUsed, fails);
    }
}

void smc0pool_ResetForTest() { poolList = nullptr; }
