#pragma once

#include "platform/card/SceneEmitter.h"

#include <cstdint>

namespace platform {

// The chip's 802.11 detector on one 20 MHz channel: it filters what the radio samples down to the
// channel and looks, at the start of a transmission, for the short training field of an OFDM
// preamble: samples that repeat every 0.8 us (16 samples at 20 MHz) and, their frequency offset
// taken out, match the field (a carrier or a slowly turning FSK signal repeats too, but does not
// match). The transmission is rendered alone over the noise floor.
class PreambleDetector {
public:
    // Whether a packet of `e` beginning at an on-time's start, centred at freqHz with the power
    // powerDbm, is detected by the detector on centreHz over noise of noiseDbmPerHz.
    static bool detects(const SceneEmitter& e, double freqHz, double powerDbm, double centreHz, double noiseDbmPerHz, uint64_t seed);

    static constexpr double kRateHz = 40e6;      // what the radio samples
    static constexpr double kChannelHz = 20e6;   // one detector's channel
    static constexpr double kRepeat = 0.6;       // least correlation at 0.8 us
    static constexpr double kMatch = 0.6;        // least normalised match with the field
    static constexpr double kLooksS = 10e-6;     // how far into a transmission it looks

private:
    static bool search(const SceneEmitter& e, double freqHz, double powerDbm, double centreHz, double noiseDbmPerHz, uint64_t seed);
};

}  // namespace platform
