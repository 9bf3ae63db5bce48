#pragma once

#include <cstdint>

namespace platform {

// The memories the DMA controller reaches, by 2-bit address space: 0 host DMA memory (bus
// addresses), 1 chip memory, 2 and 3 the DSP engine side. Words are the card's raw view,
// before a descriptor's swap mode; false when the address is not backed.
class DmaBus {
public:
    virtual ~DmaBus() = default;
    virtual bool readWord(unsigned space, uint32_t address, uint32_t* word) = 0;
    virtual bool writeWord(unsigned space, uint32_t address, uint32_t word) = 0;
    // n consecutive words at once; how many were done before the first unbacked one. A memory
    // that can move a run in one go overrides these.
    virtual uint32_t readWords(unsigned space, uint32_t address, uint32_t n, uint32_t* words) {
        for (uint32_t k = 0; k < n; ++k)
            if (!readWord(space, address + 4 * k, words + k))
                return k;
        return n;
    }
    virtual uint32_t writeWords(unsigned space, uint32_t address, uint32_t n, const uint32_t* words) {
        for (uint32_t k = 0; k < n; ++k)
            if (!writeWord(space, address + 4 * k, words[k]))
                return k;
        return n;
    }
    // The first descriptor of a transfer names its source and destination: the engine's ports
    // take a transfer's words as one stream.
    virtual void beginTransfer(unsigned /*space*/, uint32_t /*address*/, bool /*write*/) {}
};

}  // namespace platform
