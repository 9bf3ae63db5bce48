/*
 * Makes the base's slot a handset's by replacing the S-field the parent constructor set.
 */
#include "platform/card/DectHandsetWaveform.h"

#include <utility>

namespace platform {

DectHandsetWaveform::DectHandsetWaveform(double sampleRateHz, std::vector<uint8_t> identity, uint64_t seed)
    : DectWaveform(sampleRateHz, std::move(identity), seed) {
    sField_ = kPortableSField;
}

}  // namespace platform
