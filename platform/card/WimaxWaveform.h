#pragma once

#include "platform/card/IqWaveform.h"

#include <complex>
#include <cstdint>
#include <vector>

namespace platform {

// A fixed-wireless OFDM base station's downlink sub-frame per on-time (the scene's period is the
// TDD frame, the on-time its downlink part): a preamble symbol (every third subcarrier, boosted
// BPSK) and then QPSK data symbols, each a useful symbol plus its cyclic prefix, until the on-time
// ends. The profile follows the width: a channel of 1.75, 3.5 or 7 MHz is the fixed 256-point
// profile (sampling 8/7 of the channel, guard 1/4 of the symbol, 200 used subcarriers); any other
// width is the occupied band of the mobile profile (10.9375 kHz spacing, guard 1/8): 9.2 MHz for a
// 10 MHz channel, 4.6 MHz for a 5 MHz one.
class WimaxWaveform : public IqWaveform {
public:
    WimaxWaveform(double sampleRateHz, double widthHz, uint64_t seed);
    void startRun(int64_t firstSample) override;
    void add(double* i, double* q, uint32_t first, uint32_t end, uint64_t index0, double offsetHz, double amplitude) override;

    double usefulS() const { return tu_; }
    double guardS() const { return tg_; }
    bool fixedProfile() const { return fixed_; }

protected:
    // The value of used subcarrier k (-half..half, no DC) in an on-time's first symbol, drawn
    // from `r`; zero leaves it unused. The downlink's preamble: every third subcarrier, BPSK.
    virtual std::complex<double> firstSymbol(int k, uint64_t r) const;
    int usedHalf() const { return half_; }

private:
    void build(uint64_t symbol) const;

    double fs_;
    bool fixed_;
    double tu_;   // useful symbol, s
    double tg_;   // cyclic prefix, s
    int half_;    // used subcarriers -half_..half_ (no DC)
    int m_;       // samples of a useful symbol in the table
    uint64_t seed_;
    int64_t runStart_ = 0;
    mutable uint64_t tabSymbol_ = UINT64_MAX;
    mutable std::vector<std::complex<double>> tab_;
};

}  // namespace platform
