#pragma once

#include "platform/card/GfskWaveform.h"

#include <cstdint>
#include <vector>

namespace platform {

// A DECT-like base's slot per on-time: 576 kbit/s GFSK, modulation index 0.5 (±144 kHz). The slot
// is the fixed part's S-field (preamble 0xAAAA, sync 0xE98A), the A-field (an 8-bit header, a
// 40-bit tail and its R-CRC, polynomial 0x0589, last bit inverted) and a B-field of data. Most
// slots carry the base's identity in the tail; the others carry changing system information.
class DectWaveform : public GfskWaveform {
public:
    static constexpr double kBitRate = 576e3;
    static constexpr double kDeviationHz = 144e3;
    static constexpr int kSlotBits = 32 + 64 + 324;
    static constexpr uint8_t kIdentityHeader = 0x60;
    static constexpr uint8_t kInfoHeader = 0x80;
    static constexpr uint32_t kFixedSField = 0xAAAAE98Au;  // a base's S-field

    // `identity`: the 40-bit identity the tail carries, first byte first, each byte least
    // significant bit first (5 bytes; else one derived from the seed).
    DectWaveform(double sampleRateHz, std::vector<uint8_t> identity, uint64_t seed);
    void startRun(int64_t firstSample) override;

    // The 64 bits of an A-field (first bit sent as the top bit): header, tail, R-CRC.
    static uint64_t aField(uint8_t header, uint64_t tail40);

protected:
    uint32_t sField_;  // preamble then sync word

private:
    int bit(uint64_t k) const override;

    uint64_t identity_ = 0;
    uint64_t aField_ = 0;
};

}  // namespace platform
