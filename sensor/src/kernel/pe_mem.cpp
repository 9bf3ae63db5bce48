/*
 * Thin front to the kernel's pool functions that asserts arguments before passing them on.
 */
#include "sensor/src/kernel/pe_mem.h"

#include "sensor/src/kernel/ki_mem.h"

#include <cstdarg>

void* peMemPoolCreate(int allocType, const char* name, void* area, uint32_t areaSize, peMemPoolId_t poolId,
                      int statsOn, uint32_t blockDataSize)
{
    PE_ASSERT_T(kiMemVerifyAllocTypePhysical(allocType), "kiMemVerifyAllocTypePhysical(allocType)");
    return kiMemPoolCreate(allocType, name, area, areaSize, poolId, statsOn, blockDataSize);
}

void peMemLogicalPoolCreate(const char* name, int statsOn, peMemPoolId_t poolId, int count, ...)
{
    // The ids are gathered in a four-entry array, so a larger count would overrun it.
    PE_ASSERT_T(count <= 4, "numAssignedPoolIds <= 4");
    peMemPoolId_t ids[4] = {};
    va_list ap;
    va_start(ap, count);
    // Ids travel through the variable arguments as int, so each is read as int and then converted.
    for (int i = 0; i < count; i++)
        ids[i] = (peMemPoolId_t)va_arg(ap, int);
    va_end(ap);
    kiMemLogicalPoolCreate(name, statsOn, poolId, count, ids);
}

void peSetInitPool(peMemPoolId_t poolId)
{
    PE_ASSERT_T(kiMemVerifyIdGetPtr(poolId) != nullptr, "kiMemVerifyIdGetPtr(initPoolId)");
    kiMemSetInitPool(poolId);
}
