#pragma once

#include "platform/card/GfskWaveform.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

// An 802.11 frequency-hopping station's frame per on-time, at 1 Mbit/s GFSK (±160 kHz): the PLCP
// preamble (80 alternating bits, start-of-frame delimiter 0000110010111101), the PLCP header
// (length in octets, signalling, header check), then the data frame from the station's address,
// whitened (x^7 + x^4 + 1) and sent in blocks of 32 bits, each after a bias-suppression bit that
// says whether the block went inverted. At 2 Mbit/s the frame goes as 4GFSK symbols of two bits
// (1 Msymbol/s; 10, 11, 01, 00 from the highest frequency down, the inner pair a third of the outer
// pair's deviation) in blocks of 32 symbols, each after a bias-suppression symbol; preamble and
// header stay 1 Mbit/s GFSK, the header's signalling field says 0010.
class FhWaveform : public GfskWaveform {
public:
    static constexpr double kOuter = 1.35, kInner = 0.45;  // 4GFSK deviations, of kDeviationHz

    // `addr`: the station's MAC address (6 bytes; else one derived from the seed); `rateMbps` 1 or 2.
    FhWaveform(double sampleRateHz, std::vector<uint8_t> addr, double onTimeS, uint64_t seed, int rateMbps = 1);
    void startRun(int64_t firstSample) override;
    void add(double* i, double* q, uint32_t first, uint32_t end, uint64_t index0, double offsetHz, double amplitude) override;

    // A data frame (both distribution-system bits clear) from `ta` to a fixed access point, with
    // its frame check sequence (the CRC-32 of 802.3, low byte first).
    static std::vector<uint8_t> mpdu(const std::vector<uint8_t>& ta, uint16_t seq, const std::vector<uint8_t>& payload);
    static uint32_t fcs32(const uint8_t* bytes, size_t n);
    // The bits of a PPDU as sent: preamble, header, and the whitened, bias-suppressed frame.
    static std::vector<uint8_t> bits(const std::vector<uint8_t>& mpdu);
    // A 2 Mbit/s PPDU's symbols as frequencies in units of the deviation: preamble and header
    // bits +-1, then the frame's 4GFSK symbols.
    static std::vector<double> levels2M(const std::vector<uint8_t>& mpdu);
    // Frame bytes whose PPDU fits an on-time (0: none).
    static size_t mpduBytes(double onTimeS, int rateMbps = 1);

private:
    int bit(uint64_t k) const override;

    // The frequency path (deviation units) at sample n of the packet from the symbols' levels.
    double path2M(int64_t n) const;

    std::vector<uint8_t> addr_;
    size_t payloadLen_ = 0;
    std::vector<uint8_t> bits_;
    // 2 Mbit/s: the symbols' levels, rendered sample by sample (the phase carried between calls).
    int rate_ = 1;
    double sampleRate_;
    double samplesPerSymbol_;
    std::vector<double> levels_;
    int64_t pathAt_ = INT64_MIN;  // the dwell sample path_ reaches
    double path_ = 0;             // the frequency path summed since the packet's start
};

}  // namespace platform
