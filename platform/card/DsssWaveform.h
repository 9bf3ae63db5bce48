#pragma once

#include "platform/card/IqWaveform.h"

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

// An 802.11b (DSSS/CCK) packet per on-time at 11 Mchip/s: the long preamble (128 scrambled ones
// of sync, the start delimiter 0xF3A0) and the header (signal, service, length, CRC-16) at
// 1 Mbit/s, DBPSK with each bit spread by the 11-chip Barker word, then a payload at 11 Mbit/s,
// CCK (8 bits to 8 complex chips), until the on-time ends. Bits are scrambled (x^7 + x^4 + 1).
// Chips are raised-cosine pulses (roll-off 0.5), so the packet fills about 16.5 MHz.
class DsssWaveform : public IqWaveform {
public:
    static constexpr double kChipRate = 11e6;
    static constexpr int kBarker[11] = {1, -1, 1, 1, -1, 1, 1, 1, -1, -1, -1};
    static constexpr uint16_t kStartDelimiter = 0xF3A0;
    static constexpr int kPreambleBits = 128 + 16;
    static constexpr int kHeaderBits = 48;

    DsssWaveform(double sampleRateHz, double onTimeS, uint64_t seed);
    void startRun(int64_t firstSample) override;
    void add(double* i, double* q, uint32_t first, uint32_t end, uint64_t index0, double offsetHz, double amplitude) override;

    // The chips of a packet of `payloadBytes` bytes: DBPSK chips of the preamble and header, then
    // CCK chips of the payload.
    static std::vector<std::complex<double>> chips(const std::vector<uint8_t>& payload);
    // The bits of the preamble and header before scrambling, in the order sent.
    static std::vector<uint8_t> plcpBits(size_t payloadBytes);

private:
    double fs_;
    size_t payloadBytes_;
    uint64_t seed_;
    int64_t runStart_ = INT64_MIN;
    double cfoHz_;
    std::vector<std::complex<double>> chips_;
};

}  // namespace platform
