/*
 * Keeps a table of anonymous mappings at caller-chosen addresses and translates between those
 * addresses and made-up bus addresses. place() hands out bus ranges in increasing order, and the
 * two lookups search the same table by offset within a region.
 */
#include "platform/card/DmaMemory.h"

#include <cerrno>
#include <sys/mman.h>
#include <unistd.h>

namespace platform {

DmaMemory::~DmaMemory() { clear(); }

// Pointers obtained from fromPhysical() become invalid here, and bus addresses start again from
// the base, so old ones may later name other memory.
void DmaMemory::clear() {
    for (const auto& r : regions_)
        munmap(reinterpret_cast<void*>(r.virtualStart), r.bytes);
    regions_.clear();
    nextPhysical_ = kPhysicalBase;
}

bool DmaMemory::place(uint64_t regionStart, uint64_t virtualAddress, uint32_t bytes) {
    const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    if (bytes == 0 || virtualAddress == 0 || virtualAddress % page != 0 || bytes % page != 0 ||
        virtualAddress + bytes > 0x100000000ull)
        return false;
    Region* region = nullptr;
    for (auto& r : regions_)
        if (r.virtualStart == regionStart)
            region = &r;
    // A region grows only at its end, so its bus range stays contiguous.
    if (region ? region->virtualStart + region->bytes != virtualAddress : regionStart != virtualAddress)
        return false;
    if (!region && uint64_t(nextPhysical_) + bytes > 0x100000000ull)
        return false;
    // Bus space is handed out in sequence, so a region can grow only while no other region has
    // been placed after it.
    if (region && region->physicalStart + region->bytes != nextPhysical_)
        return false;
    void* want = reinterpret_cast<void*>(virtualAddress);
    // The flag makes the call fail if the range is occupied, where plain MAP_FIXED would silently
    // replace the existing mapping.
    void* p = mmap(want, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (p == MAP_FAILED)
        return false;
    if (p != want) {  // an old kernel that took the flag as a hint
        munmap(p, bytes);
        return false;
    }
    if (region) {
        region->bytes += bytes;
    } else {
        regions_.push_back({virtualAddress, bytes, nextPhysical_});
    }
    nextPhysical_ += bytes;
    return true;
}

bool DmaMemory::toPhysical(uint64_t virtualAddress, uint32_t bytes, uint32_t* physical) const {
    for (const auto& r : regions_) {
        // Comparing offsets and remaining bytes avoids overflow in an end address: at offset
        // 0x2000 of a 0x3000-byte region, 0x1000 bytes remain, so a request for 0x1800 fails.
        if (virtualAddress >= r.virtualStart && virtualAddress - r.virtualStart <= r.bytes &&
            bytes <= r.bytes - (virtualAddress - r.virtualStart)) {
            *physical = r.physicalStart + static_cast<uint32_t>(virtualAddress - r.virtualStart);
            return true;
        }
    }
    return false;
}

uint8_t* DmaMemory::fromPhysical(uint32_t physical, uint32_t bytes) const {
    for (const auto& r : regions_) {
        if (physical >= r.physicalStart && physical - r.physicalStart <= r.bytes &&
            bytes <= r.bytes - (physical - r.physicalStart))
            return reinterpret_cast<uint8_t*>(r.virtualStart) + (physical - r.physicalStart);
    }
    return nullptr;
}

}  // namespace platform
