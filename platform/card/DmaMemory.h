#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

// Host memory that the card can reach by DMA. The driver places it at a virtual address the
// caller picked below 4 GiB (so 32-bit chip-layer addresses hold it whole) and gives each
// region a contiguous bus ("physical") range of its own, distinct from the virtual one.
class DmaMemory {
public:
    static constexpr uint32_t kPhysicalBase = 0x80000000u;

    DmaMemory() = default;
    ~DmaMemory();
    DmaMemory(const DmaMemory&) = delete;
    DmaMemory& operator=(const DmaMemory&) = delete;

    // Maps `bytes` at exactly `virtualAddress` (which must be below 4 GiB and page aligned)
    // as part of the region that starts at `regionStart`. False when the range is taken.
    bool place(uint64_t regionStart, uint64_t virtualAddress, uint32_t bytes);

    // Bus address of a host range, or false when it is not all inside one region.
    bool toPhysical(uint64_t virtualAddress, uint32_t bytes, uint32_t* physical) const;

    // Host pointer of a bus range, or nullptr when it is not all inside one region.
    uint8_t* fromPhysical(uint32_t physical, uint32_t bytes) const;

    size_t regionCount() const { return regions_.size(); }
    void clear();  // unmaps every region

private:
    struct Region {
        uint64_t virtualStart;  // first byte in the process
        uint32_t bytes;         // bytes placed so far
        uint32_t physicalStart; // bus address of the first byte
    };
    std::vector<Region> regions_;
    uint32_t nextPhysical_ = kPhysicalBase;
};

}  // namespace platform
