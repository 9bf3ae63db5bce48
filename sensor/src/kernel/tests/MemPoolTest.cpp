/*
 * Checks two layers of memory management: the raw heap laid over a static area, and the numbered
 * pools that kiMemAlloc and kiMemFree serve. Pool tests create their pools by number on the static
 * areas, so the number in an allocation names a pool made a few lines above it, or 0 for the
 * system heap. Misuse must end in a fatal error whose text shows the failed condition, while a
 * request that merely doesn't fit gives null. The areas are shared, so tests lay a fresh heap or
 * pool over them before use.
 */
#include "sensor/src/kernel/heapMalloc.h"
#include "sensor/src/kernel/ki_mem.h"
#include "sensor/src/kernel/pe_mem.h"
#include "sensor/src/kernel/pe_msg.h"
#include "sensor/src/kernel/tests/KernelFixture.h"

#include <cstring>
#include <vector>

namespace {

alignas(8) uint8_t areaA[96 * 1024];
alignas(8) uint8_t areaB[64 * 1024];
alignas(8) uint8_t areaC[64 * 1024];

class MemPoolTest : public KernelTest {
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        startLog();
        startPlatform();
    }
};

// Bytes to ask for so that the heap hands out a block of `need` bytes.
int32_t sizeFor(uint32_t need) { return (int32_t)(need - HEAP_BLOCK_HDR); }

TEST_F(MemPoolTest, HeapNeedsSixtyFourUsableBytes)
{
    // The heap's own header takes 32 of the 96 bytes and leaves 64; one byte less is refused
    // outright.
    heap_t* h = heapCreate(areaA, 96);
    EXPECT_EQ(h->UsableSize, 64u);
    EXPECT_EQ(h->FreeBytes, 64u);
    EXPECT_FATAL(heapCreate(areaA, 95), "size >= HEAP_MIN_SIZE");
}

TEST_F(MemPoolTest, HeapTakesTheSmallestFittingBlockFirstInAddressOrder)
{
    // Blocks come from the upper end, so allocating 120, gap, 120, gap, 200 leaves them at
    // rising addresses 200, 120, 120 once freed.
    heap_t* h = heapCreate(areaA, 4096);
    void* e = heapMalloc(h, sizeFor(120));
    void* g1 = heapMalloc(h, sizeFor(16));
    void* c = heapMalloc(h, sizeFor(120));
    void* g2 = heapMalloc(h, sizeFor(16));
    void* a = heapMalloc(h, sizeFor(200));
    void* g3 = heapMalloc(h, sizeFor(16));
    ASSERT_TRUE(e && g1 && c && g2 && a && g3);
    ASSERT_LT(a, c);
    ASSERT_LT(c, e);
    // e is released before c, so a heap that reused blocks in order of release would return e
    // below; address order returns c.
    heapFree(h, e);
    heapFree(h, c);
    heapFree(h, a);
    uint32_t freeBefore = h->FreeBytes;
    // A need of 112 leaves 8 bytes of a 120-byte block, too few to stay a block of their own, so
    // FreeBytes falls by 120 and not by 112.
    void* got = heapMalloc(h, sizeFor(112));
    EXPECT_EQ(got, c) << "the first 120-byte block goes whole (remainder below 64)";
    EXPECT_EQ(h->FreeBytes, freeBefore - 120);
}

TEST_F(MemPoolTest, HeapSplitsALargeBlockAndHandsOutItsUpperEnd)
{
    heap_t* h = heapCreate(areaA, HEAP_HDR_SIZE + 200);
    ASSERT_EQ(h->UsableSize, 200u);
    // The 200 bytes split into 96 that stay free at the bottom and 104 handed out at the top; the
    // user pointer lies behind the block header.
    auto* p = static_cast<uint8_t*>(heapMalloc(h, sizeFor(104)));
    auto* base = reinterpret_cast<uint8_t*>(h);
    EXPECT_EQ(p, base + HEAP_HDR_SIZE + 96 + HEAP_BLOCK_HDR);
    EXPECT_EQ(h->FreeBytes, 96u);
    uint32_t largest, count;
    heapFreeStats(h, &largest, &count);
    EXPECT_EQ(largest, 96u);
    EXPECT_EQ(count, 1u);
    // The 96 bytes that are left can't hold another 104, although a smaller request would still
    // fit.
    EXPECT_EQ(heapMalloc(h, sizeFor(104)), nullptr);
}

TEST_F(MemPoolTest, HeapMergesFreedNeighboursIntoOneBlock)
{
    heap_t* h = heapCreate(areaA, HEAP_HDR_SIZE + 3 * 128);
    // Blocks are cut from the top: x is the highest, y the middle and z the lowest, and z uses up
    // the last 128 bytes exactly.
    void* x = heapMalloc(h, sizeFor(128));
    void* y = heapMalloc(h, sizeFor(128));
    void* z = heapMalloc(h, sizeFor(128));
    ASSERT_TRUE(x && y && z);
    EXPECT_EQ(h->FreeBytes, 0u);
    heapFree(h, x);
    heapFree(h, z);
    // y touches a free block on both sides and has to join both; a merge on one side only would
    // leave count at 2.
    heapFree(h, y);
    uint32_t largest, count;
    heapFreeStats(h, &largest, &count);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(largest, 3 * 128u);
    EXPECT_EQ(h->AllocCount, 0u);
}

TEST_F(MemPoolTest, HeapCatchesADoubleFree)
{
    heap_t* h = heapCreate(areaA, 4096);
    void* p = heapMalloc(h, 40);
    heapFree(h, p);
    EXPECT_FATAL(heapFree(h, p), "!badstmp");
}

TEST_F(MemPoolTest, FixedPoolRefusesOversizeRequestsAndCountsBlocksByItsRule)
{
    auto* pool = static_cast<kiMemPool_t*>(
        peMemPoolCreate(PE_MEM_FIXED_BLOCK_ALLOC_TYPE, "Tiny", areaA, 86016, 4, 1, peMsgTotalSize(16)));
    // A block costs its charge plus 8 bytes of the area, and a remainder too small for a block at
    // the end stays unused.
    uint32_t stride = kiMemBlockCharge(peMsgTotalSize(16)) + 8;
    EXPECT_EQ(pool->mgt.fixedBlock.totalCount, 86016u / stride);
    EXPECT_EQ(kiMemAlloc(pool->mgt.fixedBlock.blockDataSize + 1, 4), nullptr);
    void* p = kiMemAlloc(pool->mgt.fixedBlock.blockDataSize, 4);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
    EXPECT_EQ(kiMemGetBlockSize(p), pool->mgt.fixedBlock.blockDataSize);
    kiMemFree(p);
    // The daemon's log pool holds fifteen 1460-byte messages.
    auto* logPool = static_cast<kiMemPool_t*>(
        peMemPoolCreate(PE_MEM_FIXED_BLOCK_ALLOC_TYPE, "Log", areaB, 24448, 7, 1, peMsgTotalSize(1460)));
    // Fifteen blocks out of 24448 bytes mean that one takes more than 1528 (24448 / 16) and at
    // most 1629 bytes.
    EXPECT_EQ(logPool->mgt.fixedBlock.totalCount, 15u);
}

TEST_F(MemPoolTest, LogicalPoolTriesItsMembersInOrder)
{
    auto* tiny = static_cast<kiMemPool_t*>(
        peMemPoolCreate(PE_MEM_FIXED_BLOCK_ALLOC_TYPE, "Tiny", areaA, 1000, 4, 1, peMsgTotalSize(16)));
    auto* reg = static_cast<kiMemPool_t*>(
        peMemPoolCreate(PE_MEM_FIXED_BLOCK_ALLOC_TYPE, "Reg", areaB, 2 * 2200, 5, 1, peMsgTotalSize(2048)));
    peMemPoolCreate(PE_MEM_VAR_SIZE_ALLOC_TYPE, "Big", areaC, sizeof areaC, 6, 1, 0);
    // The numbers after the name and the 1 are the logical pool's id 3, its member count 3, and
    // the members 4, 5 and 6 in the order they are tried.
    peMemLogicalPoolCreate("Network Buffer Pool", 1, 3, 3, 4, 5, 6);
    std::vector<void*> blocks;
    auto expectFrom = [&](uint32_t pool) {
        void* p = kiMemAlloc(10, 3);
        ASSERT_NE(p, nullptr);
        // The header keeps the pool that gave the block and the logical pool that was asked,
        // because a free must be booked back to both. 0xFFFF marks the second logical level as
        // unused.
        EXPECT_EQ(kiMemGetHdr(p)->poolId, pool);
        EXPECT_EQ(kiMemGetHdr(p)->poolIdLogical1, 3u);
        EXPECT_EQ(kiMemGetHdr(p)->poolIdLogical2, 0xFFFFu);
        blocks.push_back(p);
    };
    for (uint32_t i = 0; i < tiny->mgt.fixedBlock.totalCount; i++)
        expectFrom(4);
    for (uint32_t i = 0; i < reg->mgt.fixedBlock.totalCount; i++)
        expectFrom(5);
    expectFrom(6);
    // The logical pool counts the 10 bytes asked for each time, not the size of the block that a
    // member handed out.
    EXPECT_EQ(kiMemGetStats(3)->curUserBytes, 10u * blocks.size());
    for (void* p : blocks)
        kiMemFree(p);
    EXPECT_EQ(kiMemGetStats(3)->curUserBytes, 0u);
    EXPECT_EQ(kiMemGetStats(4)->curBlockBytes, 0u);
    EXPECT_EQ(tiny->mgt.fixedBlock.freeCount, tiny->mgt.fixedBlock.totalCount);
}

TEST_F(MemPoolTest, DoubleFreeIsFatal)
{
    peMemPoolCreate(PE_MEM_FIXED_BLOCK_ALLOC_TYPE, "Tiny", areaA, 4096, 4, 1, 64);
    peMemPoolCreate(PE_MEM_VAR_SIZE_ALLOC_TYPE, "Big", areaC, sizeof areaC, 6, 1, 0);
    // Both allocation types go through the same check, which sits in the block's header and not in
    // the pool's own free list.
    for (peMemPoolId_t id : {4, 6}) {
        void* p = kiMemAlloc(20, id);
        kiMemFree(p);
        EXPECT_FATAL(kiMemFree(p), "pMemHdr->memFlags & 1");
    }
}

TEST_F(MemPoolTest, BannersCatchWritesPastTheRoundedSize)
{
    peMemPoolCreate(PE_MEM_FIXED_BLOCK_ALLOC_TYPE, "Tiny", areaA, 4096, 4, 1, 64);
    auto* ok = static_cast<uint8_t*>(kiMemAlloc(13, 4));
    ok[15] = 0xAA; // inside the rounding slack
    kiMemFree(ok);
    auto* bad = static_cast<uint8_t*>(kiMemAlloc(13, 4));
    // 13 bytes round up to 16, so index 15 was still slack and index 16 is the first byte of the
    // trailing banner. The damage is noticed when the block is freed, not when it is written.
    bad[peRound8(13)] = 0xAA;
    EXPECT_FATAL(kiMemFree(bad), "kiMemCheckRedlineBanners (pUserMem)");
}

TEST_F(MemPoolTest, ReallocGrowsOnlyInsideAFixedBlock)
{
    peMemPoolCreate(PE_MEM_FIXED_BLOCK_ALLOC_TYPE, "Tiny", areaA, 4096, 4, 1, 64);
    peMemPoolCreate(PE_MEM_VAR_SIZE_ALLOC_TYPE, "Big", areaC, sizeof areaC, 6, 1, 0);
    void* f = kiMemAlloc(8, 4);
    EXPECT_EQ(kiMemRealloc(f, 64), f);
    // The block holds 64 bytes. A refused growth leaves f valid at its present size, which the
    // write and the free below depend on.
    EXPECT_EQ(kiMemRealloc(f, 65), nullptr);
    static_cast<uint8_t*>(f)[63] = 1;
    kiMemFree(f);
    void* v = kiMemAlloc(8, 6);
    // Blocks of a variable-size pool are not resized at all, not even to shrink from 8 to 4.
    EXPECT_EQ(kiMemRealloc(v, 4), nullptr);
    kiMemFree(v);
}

TEST_F(MemPoolTest, ExhaustionIsNullExceptForTheSystemHeap)
{
    peMemPoolCreate(PE_MEM_FIXED_BLOCK_ALLOC_TYPE, "Tiny", areaA, 300, 4, 1, 64);
    std::vector<void*> got;
    while (void* p = kiMemAlloc(8, 4))
        got.push_back(p);
    EXPECT_FALSE(got.empty());
    for (void* p : got)
        kiMemFree(p);
    EXPECT_FATAL(kiMemAlloc(2u * 1024 * 1024, 0), "pMemHdr != ((void *)0) || poolId != ((peMemPoolId_t)0)");
    // Memory of pool 0 can be taken but not given back: the free insists on a variable-size pool
    // here.
    EXPECT_FATAL(kiMemFree(kiMemAlloc(8, 0)), "pPoolMgtPhysical->allocType == PE_MEM_VAR_SIZE_ALLOC_TYPE");
}

TEST_F(MemPoolTest, PoolIdsAreCheckedAndNotReused)
{
    peMemPoolCreate(PE_MEM_FIXED_BLOCK_ALLOC_TYPE, "Tiny", areaA, 4096, 4, 1, 64);
    EXPECT_FATAL(peMemPoolCreate(PE_MEM_FIXED_BLOCK_ALLOC_TYPE, "Again", areaB, 4096, 4, 1, 64),
                 "kiMemVerifyIdGetPtr(poolId) == ((void *)0)");
    EXPECT_FATAL(kiMemAlloc(8, 9), "poolId <= kiEnv.memEnv.maxPoolId");
    EXPECT_FATAL(peMemPoolCreate(PE_MEM_LOGICAL_ALLOC_TYPE, "L", nullptr, 0, 5, 1, 0),
                 "kiMemVerifyAllocTypePhysical(allocType)");
    // 16 bytes can't hold a single 64-byte block with its overhead, and a pool of no blocks is
    // refused at creation.
    EXPECT_FATAL(peMemPoolCreate(PE_MEM_FIXED_BLOCK_ALLOC_TYPE, "Small", areaB, 16, 6, 1, 64), "numBlocks > 0");
}

} // namespace
