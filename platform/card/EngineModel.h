#pragma once

#include <cstdint>

namespace platform {

// The DSP engine as the DMA controller reaches it (address spaces 2 and 3). Engine addresses
// carry their block in the top byte: 0x80/0x81 code memory (bit 24 a start mark), 0x84 the data
// port the engine reads, 0x85 the data port it writes, 0x88 and 0x89 the memory test's two
// parameter blocks, 0x90 configuration words.
//
// The engine's programs are opaque; what is modelled is the memory test the chip runs before
// its first batch: parameters written to 0x88 start the pattern pass (each word read from the
// out port is the next pattern word), parameters written to 0x89 the verifying pass (each word
// written to the in port is compared with the pattern in the same order, and every mismatch
// counts into the failure register).
class EngineModel {
public:
    // The pattern word the test writes as its k-th word: an address-like count mixed so that
    // neighbouring words differ in many bits, bit 0 always clear.
    static uint32_t testPattern(uint32_t k) { return (k * 0x9E3779B1u ^ 0xA5A5A5A4u) & ~1u; }

    void reset() { *this = EngineModel{}; }
    // False when the address lies in no engine block.
    bool read(uint32_t address, uint32_t* word);
    bool write(uint32_t address, uint32_t word);

    uint32_t testFailures() const { return failures_; }
    uint32_t codeWords() const { return codeWords_; }      // code-memory words written
    uint32_t configWords() const { return configWords_; }  // configuration words written

private:
    enum class Pass : uint8_t { None, Pattern, Verify };
    Pass pass_ = Pass::None;
    uint32_t index_ = 0;  // words of the current pass so far
    uint32_t failures_ = 0;
    uint32_t codeWords_ = 0;
    uint32_t configWords_ = 0;
};

}  // namespace platform
