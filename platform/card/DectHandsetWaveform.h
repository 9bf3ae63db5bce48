#pragma once

#include "platform/card/DectWaveform.h"

namespace platform {

// A DECT-like handset's answering slot per on-time (the scene puts it half a frame after its
// base's): the base's slot with the portable part's S-field, every bit of it inverted (preamble
// 0x5555, sync 0x1675). Its tail carries the handset's identity.
class DectHandsetWaveform : public DectWaveform {
public:
    static constexpr uint32_t kPortableSField = ~kFixedSField;

    DectHandsetWaveform(double sampleRateHz, std::vector<uint8_t> identity, uint64_t seed);
};

}  // namespace platform
