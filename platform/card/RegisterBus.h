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
};

}  // namespace platform
