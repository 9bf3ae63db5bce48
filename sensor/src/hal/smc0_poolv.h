#pragma once

// Variable-size memory pools over chip memory or host DMA memory: the least of the monitoring
// engine's pool service that the chip layer's start-up and data buffers need. The monitoring
// engine owns this service; its module replaces this one and keeps the calls below.

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

struct smc0poolV_t;

// Block flags.
constexpr uint8_t smc0blk_flag_HostCopy = 0x20;  // a host copy of chip data
constexpr uint8_t smc0blk_flag_HwWrite = 0x40;   // the hardware may write it
constexpr uint8_t smc0blk_flag_Wrapped = 0x80;   // a ring that wrapped

// A block descriptor; `next` belongs to the holder (the data buffers chain blocks with it).
struct smc0blk_t {
    smc0blk_t* next;      // holder's link
    smc0poolV_t* pool;    // pool it came from, none while free
    uint32_t Addr;        // chip byte address, or host address (below 4 GiB)
    uint32_t Size;        // bytes
    uint8_t Host;         // 1 host memory, 0 chip memory
    uint8_t Flags;        // smc0blk_flag_*
};

struct smc0poolV_t {
    const char* Name;
    uint32_t Start;                        // first byte of the range
    uint32_t End;                          // one past the last byte
    uint8_t Host;                          // copied into every descriptor
    int (*Triage)(int pri);                // called when short; non-zero: try again
    std::vector<smc0blk_t> Desc;           // the pool's descriptors (from the heap)
    std::vector<smc0blk_t*> spare;         // descriptors not handed out
    std::map<uint32_t, uint32_t> freeMap;  // free ranges: address -> bytes (each takes a descriptor)
    uint32_t Used;                         // bytes handed out
    uint32_t MaxUsed;                      // high-water mark of Used
    uint32_t AllocFail[8];                 // failed allocations per priority
    smc0poolV_t* nextPool;                 // list that smc0pool_Show prints
    std::mutex lock;
};

// Builds a pool over [start, start + size) with `nDesc` block descriptors.
smc0poolV_t* smc0poolV_create(smc0poolV_t* pool, uint32_t start, uint32_t size, int nDesc, uint8_t host,
                              const char* name);
// A block of `size` bytes rounded up to the alignment (alignMask = alignment - 1), or nullptr.
smc0blk_t* smc0poolV_alloc(smc0poolV_t* pool, int pri, uint32_t size, uint32_t alignMask);
void smc0poolV_free(smc0blk_t* blk);
// Keeps the first `size` bytes; frees a tail of at least 4,096 bytes when a descriptor is spare.
void smc0poolV_trim(smc0blk_t* blk, uint32_t size);
// Bytes not handed out.
uint32_t smc0poolV_freeBytes(smc0poolV_t* pool);
// Logs every pool.
void smc0pool_Show();
// Forgets the pool list (tests).
void smc0pool_ResetForTest();
