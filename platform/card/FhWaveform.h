#pragma once

#include "platform/card/GfskWaveform.h"

#include <cstdint>
#include <vector>

namespace platform {

// An 802.11 frequency-hopping station's frame per on-time, at 1 Mbit/s GFSK (±160 kHz): the PLCP
// preamble (80 alternating bits, start-of-frame delimiter 0000110010111101), the PLCP header
// (length in octets, signalling, header check), then the data frame from the station's address,
// whitened (x^7 + x^4 + 1) and sent in blocks of 32 bits, each after a bias-suppression bit that
// says whether the block went inverted.
class FhWaveform : public GfskWaveform {
public:
    // `addr`: the station's MAC address (6 bytes; else one derived from the seed).
    FhWaveform(double sampleRateHz, std::vector<uint8_t> addr, double onTimeS, uint64_t seed);
    void startRun(int64_t firstSample) override;

    // A data frame (both distribution-system bits clear) from `ta` to a fixed access point, with
    // its frame check sequence (the CRC-32 of 802.3, low byte first).
    static std::vector<uint8_t> mpdu(const std::vector<uint8_t>& ta, uint16_t seq, const std::vector<uint8_t>& payload);
    static uint32_t fcs32(const uint8_t* bytes, size_t n);
    // The bits of a PPDU as sent: preamble, header, and the whitened, bias-suppressed frame.
    static std::vector<uint8_t> bits(const std::vector<uint8_t>& mpdu);
    // Frame bytes whose PPDU fits an on-time (0: none).
    static size_t mpduBytes(double onTimeS);

private:
    int bit(uint64_t k) const override;

    std::vector<uint8_t> addr_;
    size_t payloadLen_ = 0;
    std::vector<uint8_t> bits_;
};

}  // namespace platform
