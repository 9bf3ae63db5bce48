#pragma once
// Best-fit heap over one memory area; the variable-size pools and the monitoring engine use it.

#include <cstdint>

// Heap header at the start of the area; every link is an offset from the header, 0 = none.
struct heap_t {
    uint32_t UsableSize;  // bytes of block space after the header
    uint32_t FreeHead;    // offset of the first free block (address order)
    uint32_t FreeBytes;   // bytes in free blocks
    uint32_t LowFree;     // lowest free bytes seen
    uint32_t AllocCount;  // blocks handed out
    uint32_t EndOfMem;    // offset just past the block space
    uint32_t Reserved[2]; // keeps the first block 8-aligned
};

constexpr uint32_t HEAP_ALIGN_MASK = 7;
constexpr uint32_t HEAP_MIN_SIZE = 64;
constexpr uint32_t HEAP_HDR_SIZE = 32;   // header space taken from the area
constexpr uint32_t HEAP_BLOCK_HDR = 8;   // size word and pad before the caller's bytes
constexpr uint32_t HEAP_SPLIT_MIN = 64;  // a smaller remainder is handed out with the block

heap_t* heapCreate(void* area, uint32_t size);
void* heapMalloc(heap_t* heap, int32_t size);
void heapFree(heap_t* heap, void* ptr);
void heapShow(heap_t* heap, const char* prefix);

// Bytes a request of `size` takes from the heap (block header included, rounded to 8).
constexpr uint32_t heapNeed(uint32_t size) { return (size + HEAP_BLOCK_HDR + 7u) & ~7u; }
// Largest free block and number of free blocks, for the pool dump and tests.
void heapFreeStats(heap_t* heap, uint32_t* largest, uint32_t* count);
