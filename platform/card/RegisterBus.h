#pragma once

#include <cstdint>

namespace platform {

// Access to the card's register space by byte offset, 32 bits at a time. Reads and writes may
// have side effects on the card, so there is no raw mapping.
class RegisterBus {
public:
    virtual ~RegisterBus() = default;
    virtual uint32_t read32(uint32_t offset) = 0;
    virtual void write32(uint32_t offset, uint32_t value) = 0;
    // Reads `count` successive registers from `offset` into `out`, as that many read32 calls
    // would; a bus may serve the run at once.
    virtual void readRun(uint32_t offset, uint32_t* out, uint32_t count) {
        for (uint32_t k = 0; k < count; ++k)
            out[k] = read32(offset + 4 * k);
    }
    // Card memory from chip byte address `address` that no block holds. A bus over the simulated
    // card gives back the host pages behind it; card memory of its own needs nothing.
    virtual void releaseChipMemory(uint32_t address, uint32_t bytes) {}
};

}  // namespace platform
