#pragma once

// The monitoring engine's block pools: fixed-block pools of equal-sized records and
// variable-size pools over a range of addresses (card memory or host DMA memory) with best fit,
// alignment and merging on free. Allocations never block and never touch the heap after
// creation; a short pool asks its triage hook to free lower-value records. The pools take no
// lock of their own: callers hold the engine lock (wrap_Lock).

#include <cstdint>

#include "sensor/src/hal/smc0_pool_types.h"

// The failure total.
uint64_t smc0pool_FailTotal(const halCtx_t& hal);

// Fixed pools, created on chip layer `hal` (listed there; failures counted and reported there).
void smc0pool_create(halCtx_t& hal, smc0pool_t* pool, uint32_t blockSize, int count, const char* name);
void* smc0pool_alloc(smc0pool_t* pool, int pri);
void smc0pool_free(smc0pool_t* pool, void* block);

// Variable pools, created on chip layer `hal`. alignMask is 2^k - 1.
smc0poolV_t* smc0poolV_create(halCtx_t& hal, smc0poolV_t* pool, uint32_t base, uint32_t size, int descriptors, uint8_t kind,
                              const char* name);
smc0blk_t* smc0poolV_alloc(smc0poolV_t* pool, int pri, uint32_t size, uint32_t alignMask);
void smc0poolV_free(smc0blk_t* blk);
// Gives the tail beyond newSize back (only when at least 4,096 bytes and a descriptor is spare).
void smc0poolV_trim(smc0blk_t* blk, uint32_t newSize);
// Bytes not handed out.
uint32_t smc0poolV_freeBytes(const smc0poolV_t* pool);
// Largest free range and number of free ranges.
uint32_t smc0poolV_largest(const smc0poolV_t* pool, int* ranges);

// Unlinks a pool and returns its memory to the heap (pools on a test's stack).
void smc0pool_destroy(smc0pool_t* pool);
void smc0poolV_destroy(smc0poolV_t* pool);

// One log line per pool; failure counters (then cleared) at level 6.
void smc0pool_Show(const halCtx_t& hal);
void smc0pool_ShowFails(const halCtx_t& hal);
