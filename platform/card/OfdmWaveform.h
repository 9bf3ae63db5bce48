#pragma once

#include "platform/card/IqWaveform.h"

#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

// An 802.11 OFDM packet per on-time: the legacy preamble (short training field, 8 us; long
// training field, 8 us), a signal symbol and data symbols of 4 us (3.2 us plus a 0.8 us guard)
// until the on-time ends. At 20 MHz width the 52 subcarriers of 312.5 kHz; at 40 MHz the legacy
// fields sent twice, 10 MHz below and above the centre, the upper copy turned by 90 degrees, and
// data symbols on the 114 subcarriers of the 40 MHz channel. Data values are drawn from the
// packet's place in the emitter's stream, so any part of a dwell renders alike. A 10 or 5 MHz
// channel sends the 20 MHz packet on a half or quarter clock (every time twice or four times as
// long, subcarriers 156.25 or 78.125 kHz apart).
class OfdmWaveform : public IqWaveform {
public:
    static constexpr double kSpacingHz = 312500.0;

    // widthHz: 40e6 from 30 MHz on, 10e6 or 5e6 below 15 MHz, otherwise (0 too) 20e6.
    OfdmWaveform(double sampleRateHz, double widthHz, uint64_t seed);
    void startRun(int64_t firstSample) override;
    void add(double* i, double* q, uint32_t first, uint32_t end, uint64_t index0, double offsetHz, double amplitude) override;

    // The legacy training values on subcarriers -26..26 (index k + 26), short field without its
    // sqrt(13/6) scale.
    static const std::vector<std::complex<double>>& shortTraining();
    static const std::vector<std::complex<double>>& longTraining();
    // The packet's complex baseband (unit mean power) at a time from its start, seconds, with
    // only the subcarriers kLo..kHi (those the receiver's filter passes).
    std::complex<double> baseband(double t, int kLo = -64, int kHi = 64) const;

private:
    // Subcarrier values of one field over kMin..kMax.
    struct Field {
        int kMin = 0;
        std::vector<std::complex<double>> x;
    };
    static std::complex<double> sum(const Field& f, double u, int kLo, int kHi);
    Field legacy(const std::vector<std::complex<double>>& v, double scale) const;
    void dataSymbol(uint64_t index, Field& f) const;
    double dataLevel() const;
    uint64_t dataWord(uint64_t index, int w) const;

    // One-symbol tables (rates where a symbol is a power of two of samples): the same values as
    // baseband(), at a transform per symbol instead of a sum per sample. Each field or symbol is
    // then added as a block of table entries on the carrier. A table holds its n_ real parts,
    // then its n_ imaginary parts.
    struct Plan;
    struct Training;
    void trainingTables(int kLo, int kHi);
    const double* symbolTable(uint64_t s, int kLo, int kHi);
    void table(const Field& f, int kLo, int kHi, double* a) const;
    void transform(double* a) const;
    // Adds the carrier times the samples in the block rendered from the baseband sum per sample.
    void addSummed(double* i, double* q, uint32_t first, uint32_t end, uint64_t index0, std::complex<double> carrier,
                   std::complex<double> step, double amplitude, int kLo, int kHi) const;

    double fs_;
    double width_;
    int slow_ = 1;  // the clock's divisor: 1, or 2 and 4 for 10 and 5 MHz channels
    int n_ = 0;  // samples per 3.2 us when the tables apply, else 0
    std::shared_ptr<const Plan> plan_;          // the transform's order and twiddles for n_
    std::shared_ptr<const Training> training_;  // the training fields' tables over tabLo_..tabHi_
    int tabLo_ = 1, tabHi_ = 0;
    std::vector<double> symTab_;
    uint64_t tabSymbol_ = UINT64_MAX;
    Field symField_;  // the symbol symTab_ was made from
    mutable double dataLevel_ = 0;  // each part of a data subcarrier at unit symbol power
    uint64_t seed_;
    uint64_t packetSeed_ = 0;
    int64_t runStart_ = 0;
    Field stf_, ltf_;
    mutable uint64_t cachedSymbol_ = UINT64_MAX;
    mutable Field cached_;
};

}  // namespace platform
