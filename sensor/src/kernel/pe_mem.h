/*
 * Lets components create physical and logical memory pools and choose the initial pool, on top of
 * the kernel's pool functions.
 */
#pragma once
// Pool creation for components.

#include "sensor/src/kernel/ki_mem.h"
#include "sensor/src/kernel/pe_types.h"

void* peMemPoolCreate(int allocType, const char* name, void* area, uint32_t areaSize, peMemPoolId_t poolId,
                      int statsOn, uint32_t blockDataSize);
void peMemLogicalPoolCreate(const char* name, int statsOn, peMemPoolId_t poolId, int count, ...);
void peSetInitPool(peMemPoolId_t poolId);
