#pragma once

// Pool and block records and the pool service's state (smc0_pool.h).

#include <cstdint>

constexpr int SMC0POOL_NPRI = 8;

struct halCtx_t;

// Fixed-block pool; zero before smc0pool_create.
struct smc0pool_t {
    void* Head;                          // first free block; each free block's first word links on
    uint8_t* Start;                      // first block
    uint8_t* End;                        // one past the last block
    uint16_t Count;                      // blocks in the pool
    uint16_t LowWater;                   // fewest free blocks seen
    uint16_t Free;                       // free blocks
    uint16_t Reserve[SMC0POOL_NPRI];     // priority p allocates only while Free > Reserve[p]
    int (*Triage)(void* self, int pri, int shortfall);  // may free blocks; non-zero: try again
    void* TriageSelf;                    // the hook's owner, handed to it
    uint32_t BlockSize;                  // bytes, multiple of 4; zeroed on allocation
    smc0pool_t* NextPool;                // list of fixed pools
    const char* Name;                    // for the display
    uint32_t Fails[SMC0POOL_NPRI];       // failed attempts per priority
    halCtx_t* Owner;                     // the chip layer it was created on: its lists and reports
};

struct smc0poolV_t;

// Memory kinds of a variable pool.
constexpr uint8_t smc0blk_kind_Card = 0;
constexpr uint8_t smc0blk_kind_Host = 1;

// Block flags (the flag byte belongs to the block's holder; zeroed on allocation).
constexpr uint8_t smc0blk_flag_HostCopy = 0x20;  // a host copy of chip data
constexpr uint8_t smc0blk_flag_HwWrite = 0x40;   // the hardware may write it
constexpr uint8_t smc0blk_flag_Wrapped = 0x80;   // a ring that wrapped

// Descriptor of a free range or an allocated block of a variable pool; `next` belongs to the
// holder while allocated.
struct smc0blk_t {
    smc0blk_t* next;      // link: free or spare list, or the holder's chain
    smc0poolV_t* pool;    // owning pool
    uint32_t Addr;        // first usable byte: card address, or host address (below 4 GiB)
    uint32_t Size;        // bytes
    uint16_t Gap;         // alignment bytes before Addr, returned with the block
    uint8_t Kind;         // smc0blk_kind_*
    uint8_t Flags;        // holder's flags
};

// Variable-size pool.
struct smc0poolV_t {
    smc0blk_t* FreeList;                 // free ranges, unordered
    smc0blk_t* Spare;                    // descriptors not in use
    uint32_t Base;                       // first byte of the range
    uint32_t Capacity;                   // bytes
    uint32_t FreeBytes;                  // bytes not handed out
    uint32_t LowWater;                   // fewest free bytes seen
    uint16_t SpareLowWater;              // fewest spare descriptors seen
    uint16_t SpareCount;                 // spare descriptors
    uint32_t Reserve[SMC0POOL_NPRI];     // priority p tries only while FreeBytes >= Reserve[p]
    int (*Triage)(void* self, int pri, uint32_t size);  // may free blocks; non-zero: try again
    void* TriageSelf;                    // the hook's owner, handed to it
    smc0poolV_t* NextPool;               // list of variable pools
    const char* Name;                    // for the display
    uint32_t Fails[SMC0POOL_NPRI];       // failed attempts per priority
    smc0blk_t* Desc;                     // descriptor array (system heap)
    uint16_t nDesc;                      // descriptors in the array
    uint8_t Kind;                        // smc0blk_kind_*, copied into each descriptor
    halCtx_t* Owner;                     // the chip layer it was created on: its lists and reports
};

// The pool service's part of the chip layer (hal_ctx.h): every pool for the display, and the
// failed attempts of every pool since start-up (widened: the summary reports differences).
struct smc0poolState_t {
    smc0pool_t* fixedList = nullptr;
    smc0poolV_t* varList = nullptr;
    uint64_t failTotal = 0;
};
