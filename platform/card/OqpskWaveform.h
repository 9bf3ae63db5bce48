#pragma once

#include "platform/card/IqWaveform.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

// An IEEE 802.15.4 (2.4 GHz) O-QPSK frame per on-time: 2 Mchip/s, half-sine chips, even chips on
// I and odd chips on Q half a chip-pair later; each 4-bit symbol spreads to its 32-chip sequence.
// The frame is a MAC data frame from the emitter's address (short or extended) with a valid
// frame check, its payload sized so the frame fills the on-time.
class OqpskWaveform : public IqWaveform {
public:
    static constexpr double kChipRate = 2e6;
    static constexpr double kSymbolS = 16e-6;  // one symbol: 32 chips

    // `addr`: the source address as written (most significant byte first), 2 or 8 bytes; any
    // other length sends a short address derived from the seed.
    OqpskWaveform(double sampleRateHz, std::vector<uint8_t> addr, double onTimeS, uint64_t seed);
    void startRun(int64_t firstSample) override;
    void add(double* i, double* q, uint32_t first, uint32_t end, uint64_t index0, double offsetHz, double amplitude) override;

    // The PSDU of a frame: MAC header, `payload` bytes, frame check (CRC-16, x^16 + x^12 + x^5 + 1).
    static std::vector<uint8_t> psdu(const std::vector<uint8_t>& addr, uint8_t seq, const std::vector<uint8_t>& payload);
    // The frame check sequence of bytes as 802.15.4 sends it (low byte first).
    static uint16_t fcs(const uint8_t* bytes, size_t n);
    // The chips (0 or 1, in the order sent) of a PPDU: preamble, delimiter, length, PSDU.
    static std::vector<uint8_t> chips(const std::vector<uint8_t>& psdu);
    // The 32 chips of a symbol, c0 first, as the standard tabulates them.
    static uint32_t symbolChips(int symbol);
    // The chips of a PPDU a symbol to a word, c0 the top bit.
    static std::vector<uint32_t> symbolWords(const std::vector<uint8_t>& psdu);
    // PSDU bytes that fit an on-time (at most 127).
    static size_t psduBytes(double onTimeS);

private:
    double fs_;
    std::vector<uint8_t> addr_;
    size_t payloadLen_;
    uint64_t seed_;
    int64_t runStart_ = INT64_MIN;
    std::vector<uint32_t> words_;  // the frame's chips, a symbol's 32 to a word (c0 its top bit)
};

}  // namespace platform
