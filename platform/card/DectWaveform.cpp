#include "platform/card/DectWaveform.h"

namespace platform {

namespace {

uint64_t mix(uint64_t v) {
    v ^= v >> 33;
    v *= 0xFF51AFD7ED558CCDull;
    v ^= v >> 33;
    return v;
}

}  // namespace

uint64_t DectWaveform::aField(uint8_t header, uint64_t tail40) {
    const uint64_t bits48 = uint64_t(header) << 40 | (tail40 & 0xFFFFFFFFFFull);
    // Non-reflected CRC of the 48 bits, register 0, first bit sent first.
    uint16_t r = 0;
    for (int k = 47; k >= 0; --k) {
        const int fb = int((bits48 >> k) & 1) ^ (r >> 15);
        r = static_cast<uint16_t>(r << 1);
        if (fb)
            r ^= 0x0589;
    }
    return bits48 << 16 | (r ^ 1u);
}

DectWaveform::DectWaveform(double sampleRateHz, std::vector<uint8_t> identity, uint64_t seed)
    : GfskWaveform(sampleRateHz, kBitRate, kDeviationHz, seed), sField_(kFixedSField) {
    if (identity.size() == 5) {
        // Each byte goes least significant bit first, as receivers read the identity back.
        for (uint8_t b : identity) {
            uint8_t r = 0;
            for (int k = 0; k < 8; ++k)
                r = static_cast<uint8_t>(r | ((b >> k) & 1) << (7 - k));
            identity_ = identity_ << 8 | r;
        }
    } else {
        identity_ = mix(seed) & 0xFFFFFFFFFFull;
    }
}

void DectWaveform::startRun(int64_t firstSample) {
    GfskWaveform::startRun(firstSample);
    // Three slots in four carry the identity; the rest system information that changes.
    const uint64_t v = mix(packetSeed_ + 1);
    aField_ = (v & 3) ? aField(kIdentityHeader, identity_) : aField(kInfoHeader, v >> 8);
}

int DectWaveform::bit(uint64_t k) const {
    if (k < 32)
        return int((sField_ >> (31 - k)) & 1);
    if (k < 96)
        return int((aField_ >> (95 - k)) & 1);
    return randomBit(k);
}

}  // namespace platform
