#pragma once

#include <cmath>
#include <cstdint>

namespace platform {

// A sine table for waveforms that run a phase accumulator (2^32 a cycle): 4,096 points, so the
// phase error stays below 1/8,192 of a cycle.
class PhaseTable {
public:
    static const PhaseTable& get() {
        static const PhaseTable t;
        return t;
    }
    double sin(uint32_t phase) const { return v_[phase >> 20]; }
    double cos(uint32_t phase) const { return v_[(phase + 0x40000000u) >> 20]; }
    // The accumulator step of a frequency in cycles per sample (negative steps wrap).
    static uint32_t step(double cyclesPerSample) {
        return static_cast<uint32_t>(static_cast<int64_t>(std::llround(cyclesPerSample * 4294967296.0)));
    }
    // The accumulator value of a phase in cycles.
    static uint32_t cycles(double c) {
        c -= std::floor(c);
        return static_cast<uint32_t>(static_cast<uint64_t>(c * 4294967296.0) & 0xFFFFFFFFu);
    }

private:
    PhaseTable() {
        for (int k = 0; k < 4096; ++k)
            v_[k] = std::sin(2 * 3.14159265358979323846 * (k + 0.5) / 4096);
    }
    double v_[4096];
};

}  // namespace platform
