/*
 * Carves variable-size blocks out of one caller-supplied area, with all bookkeeping inside that
 * area. heapCreate lays down the header and a single free block; heapMalloc takes the best-fitting
 * free block, and heapFree puts it back, merging it with touching neighbours. Free blocks form one
 * list in ascending address order, linked by offsets from the header, and merging relies on that
 * order. List changes and walks run inside the kernel critical section.
 */
#include "sensor/src/kernel/heapMalloc.h"

#include "sensor/src/kernel/ki_crit.h"
#include "sensor/src/kernel/ki_log.h"
#include "sensor/src/kernel/pe_types.h"

#include <cstring>

namespace {

struct heapBlk_t {
    uint32_t Size; // bytes of the block, header included; a multiple of 8
    uint32_t Next; // free blocks: offset of the next free block; used blocks: unused
};

uint8_t* heapBase(heap_t* heap) { return reinterpret_cast<uint8_t*>(heap); }

// Offset 0 is the header itself, never a block, so it can serve as the list's end and map to null.
heapBlk_t* heapAt(heap_t* heap, uint32_t off)
{
    return off ? reinterpret_cast<heapBlk_t*>(heapBase(heap) + off) : nullptr;
}

uint32_t heapOff(heap_t* heap, void* p)
{
    return (uint32_t)(reinterpret_cast<uint8_t*>(p) - heapBase(heap));
}

} // namespace

heap_t* heapCreate(void* area, uint32_t size)
{
    uintptr_t start = reinterpret_cast<uintptr_t>(area);
    uintptr_t aligned = (start + HEAP_ALIGN_MASK) & ~(uintptr_t)HEAP_ALIGN_MASK;
    uint32_t shrink = (uint32_t)(aligned - start);
    // An area smaller than the alignment loss becomes size 0, so the signed usable size turns
    // negative and the assert catches it instead of wrapping. Example: 1000 bytes starting 4 past
    // an 8-byte boundary give 992, of which 960 are block space.
    size = size > shrink ? (size - shrink) & ~HEAP_ALIGN_MASK : 0;
    int32_t usable = (int32_t)size - (int32_t)HEAP_HDR_SIZE;
    PE_ASSERT_T(usable >= (int32_t)HEAP_MIN_SIZE, "size >= HEAP_MIN_SIZE");
    auto* heap = reinterpret_cast<heap_t*>(aligned);
    std::memset(heap, 0, HEAP_HDR_SIZE);
    heap->UsableSize = (uint32_t)usable & ~HEAP_ALIGN_MASK;
    heap->FreeHead = HEAP_HDR_SIZE;
    heap->FreeBytes = heap->LowFree = heap->UsableSize;
    heap->AllocCount = 0;
    heap->EndOfMem = HEAP_HDR_SIZE + heap->UsableSize;
    heapBlk_t* first = heapAt(heap, HEAP_HDR_SIZE);
    first->Size = heap->UsableSize;
    first->Next = 0;
    return heap;
}

// Returns null when no free block is large enough. A request of 20 needs 32 bytes: 20 plus the
// 8-byte header, rounded up to 8.
void* heapMalloc(heap_t* heap, int32_t size)
{
    PE_ASSERT_T(size >= 0, "size >= 0");
    uint32_t need = heapNeed((uint32_t)size);
    int level = kiCritEnter();
    uint32_t best = 0, bestPrev = 0, prev = 0;
    for (uint32_t off = heap->FreeHead; off; prev = off, off = heapAt(heap, off)->Next) {
        heapBlk_t* b = heapAt(heap, off);
        // The strict comparison keeps the lowest-addressed block among equal sizes.
        if (b->Size >= need && (!best || b->Size < heapAt(heap, best)->Size)) {
            best = off;
            bestPrev = prev;
        }
    }
    if (!best) {
        kiCritLeave(level);
        return nullptr;
    }
    heapBlk_t* b = heapAt(heap, best);
    heapBlk_t* out;
    // With need 32, a 96-byte block splits into 64 free and 32 used, while an 88-byte block is
    // handed out whole.
    if (b->Size >= need + HEAP_SPLIT_MIN) {
        // The block keeps its place; its upper end is handed out.
        b->Size -= need;
        out = heapAt(heap, best + b->Size);
        out->Size = need;
    } else {
        // Only a block used whole leaves the list; a split one keeps its offset and links.
        if (bestPrev)
            heapAt(heap, bestPrev)->Next = b->Next;
        else
            heap->FreeHead = b->Next;
        out = b;
    }
    out->Next = 0;
    // Counts the real block size, which may exceed need, so heapFree adds back the same amount.
    heap->FreeBytes -= out->Size;
    if (heap->FreeBytes < heap->LowFree)
        heap->LowFree = heap->FreeBytes;
    heap->AllocCount++;
    kiCritLeave(level);
    return reinterpret_cast<uint8_t*>(out) + HEAP_BLOCK_HDR;
}

void heapFree(heap_t* heap, void* ptr)
{
    uint8_t* p = static_cast<uint8_t*>(ptr);
    PE_ASSERT_T((reinterpret_cast<uintptr_t>(p) & HEAP_ALIGN_MASK) == 0 &&
                    p > heapBase(heap) + HEAP_HDR_SIZE && p < heapBase(heap) + heap->EndOfMem,
                "(((int) pMem) & HEAP_ALIGN_MASK) == 0 && pMem > (void *) heap && pMem < heap->EndOfMem");
    auto* blk = reinterpret_cast<heapBlk_t*>(p - HEAP_BLOCK_HDR);
    PE_ASSERT_T((blk->Size & HEAP_ALIGN_MASK) == 0 && blk->Size > 0 &&
                    heapOff(heap, blk) + blk->Size <= heap->EndOfMem,
                "(blk->Size & HEAP_ALIGN_MASK) == 0 && blk->Size > 0");
    bool bad = false;
    int level = kiCritEnter();
    uint32_t off = heapOff(heap, blk);
    uint32_t prev = 0, next = heap->FreeHead;
    // Stops with prev and next as the free neighbours on either side of the block, 0 where there
    // is none.
    while (next && next < off) {
        prev = next;
        next = heapAt(heap, next)->Next;
    }
    heapBlk_t* prevBlk = heapAt(heap, prev);
    if ((next && off + blk->Size > next) || next == off || (prevBlk && prev + prevBlk->Size > off)) {
        // Only noted here, leaving list and counters untouched; the assert comes after the
        // critical section is left.
        bad = true; // overlaps a free block: freed twice or corrupted
    } else {
        heap->FreeBytes += blk->Size;
        heap->AllocCount--;
        blk->Next = next;
        // Absorbing the upper neighbour first lets the lower one then take the combined size, so a
        // block filling a gap joins all three.
        if (next && off + blk->Size == next) {
            blk->Size += heapAt(heap, next)->Size;
            blk->Next = heapAt(heap, next)->Next;
        }
        if (prevBlk && prev + prevBlk->Size == off) {
            prevBlk->Size += blk->Size;
            prevBlk->Next = blk->Next;
        } else if (prevBlk) {
            prevBlk->Next = off;
        } else {
            heap->FreeHead = off;
        }
    }
    kiCritLeave(level);
    PE_ASSERT_T(!bad, "!badstmp");
}

void heapFreeStats(heap_t* heap, uint32_t* largest, uint32_t* count)
{
    int level = kiCritEnter();
    uint32_t big = 0, n = 0;
    for (uint32_t off = heap->FreeHead; off; off = heapAt(heap, off)->Next) {
        n++;
        if (heapAt(heap, off)->Size > big)
            big = heapAt(heap, off)->Size;
    }
    kiCritLeave(level);
    *largest = big;
    *count = n;
}

void heapShow(heap_t* heap, const char* prefix)
{
    uint32_t largest, count;
    heapFreeStats(heap, &largest, &count);
    kiLog(0, "%s %07X/%07X LWM=%07X Max=%07X nBlk=%d+%d", prefix, heap->FreeBytes,
                 heap->UsableSize, heap->LowFree, largest, (int)count, (int)heap->AllocCount);
}
