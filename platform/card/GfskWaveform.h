#pragma once

#include "platform/card/IqWaveform.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

// A Bluetooth-like GFSK packet per on-time: 1 Mbit/s, modulation index 0.32 (±160 kHz), a
// Gaussian-smoothed frequency path; the packet starts with the 72-bit access code of the
// emitter's lower address part, and the rest are bits drawn from the packet's place in the
// emitter's stream.
class GfskWaveform : public IqWaveform {
public:
    static constexpr double kBitRate = 1e6;
    static constexpr double kDeviationHz = 160e3;

    GfskWaveform(double sampleRateHz, uint32_t lap, uint64_t seed);
    void startRun(int64_t firstSample) override;
    void add(double* i, double* q, uint32_t first, uint32_t end, uint64_t index0, double offsetHz, double amplitude) override;

    // The 72 bits of the access code of a lower address part, in the order sent.
    static std::vector<uint8_t> accessCode(uint32_t lap);

protected:
    // A GFSK packet of another bit rate and deviation; `bit` gives its bits.
    GfskWaveform(double sampleRateHz, double bitRate, double deviationHz, uint64_t seed);
    // Bit k of the packet that starts the run.
    virtual int bit(uint64_t k) const;
    // Pseudo-random bits of the packet (whitened data looks random).
    int randomBit(uint64_t k) const;

    uint64_t seed_;
    int64_t runStart_ = 0;
    uint64_t packetSeed_ = 0;

private:
    // The frequency path in units of the deviation at sample n of the packet: ±1 mid-bit, a
    // raised-cosine swing across an edge. `levels` caches the bits around the current one.
    struct Levels {
        uint64_t k = UINT64_MAX;
        double prev = 0, cur = 0, next = 0;
    };
    struct Shape {
        double f;  // in units of the deviation
        int edge;  // -1 mid-bit (f = ±1), else the sample's place in the bit (0 when not tabulated)
    };
    Shape shape(int64_t n, Levels& levels) const;
    // The first sample after n (of the packet) that shape() places in another half bit, or
    // `limit` if none comes before it.
    int64_t halfEnd(int64_t n, int64_t limit) const;
    // The unsigned swing summed over samples n .. m-1 of bit k, all in one half of it that swings
    // (between whole numbers of samples per bit; within rounding of the sum shape() makes).
    double swingSum(int64_t n, int64_t m, uint64_t k) const;
    // The frequency path summed over samples 0 .. samples-1 of the packet (units of the deviation).
    double pathSum(int64_t samples) const;
    // Samples first .. end-1 when a bit spans a whole number of samples: bit by bit, the turn of
    // each sample from the tables.
    void addWhole(double* i, double* q, uint32_t first, uint32_t end, int64_t n, double amplitude, double cr, double ci);

    double fs_;
    double spb_;  // samples per bit
    double deviationHz_;
    std::vector<uint8_t> code_;
    // With a whole number of samples per bit the edge swing repeats every bit: its rotation per
    // sample (deviation only) is tabulated once, so rendering needs no trigonometry per sample.
    uint32_t wholeSpb_ = 0;
    struct Swing {
        std::vector<double> s;         // sin(pi * frac) at each sample of a bit
        std::vector<double> cos, sin;  // the rotation of that swing at full deviation
        double sum[2] = {0, 0};        // s summed over the first and the second half of a bit
    };
    std::shared_ptr<const Swing> swing_;
    // The carrier's phasor carried from the last sample rendered, so a packet renders in pieces.
    int64_t phaseAt_ = INT64_MIN;
    double zr_ = 1, zi_ = 0;
};

}  // namespace platform
