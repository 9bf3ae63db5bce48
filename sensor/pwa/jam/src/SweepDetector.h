#pragma once
// Finds a carrier that sweeps linearly across the sampled band, however weak against the band's
// noise and however slowly it sweeps, from a stretch of a dwell's samples. Each sample times the
// conjugate of one a few samples before turns, for a linear sweep, at a fixed rate (the sweep's
// rate times the lag) wherever the sweep then is: the sweep is dechirped whatever its rate, and
// one transform gathers every pass of it through the band into one line. A steady carrier gives
// no turn, noise and modulated signals no line.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace dspl {
class FftPlan;
}

class SweepDetector {
public:
    // Transform size, and samples read: the slow stage's 4096 groups of eight products at lags
    // of 32 and 49 (the fast stage takes eight transforms of its products).
    static constexpr int32_t kPoints = 4096;
    static constexpr int32_t kSamples = 8 * kPoints + 49;

    struct Finding {
        bool swept = false;  // a linear sweep stands out
        double rate = 0;     // its rate, cycles per sample per sample (Hz/s over the rate squared)
        double level = 0;    // its line over the noise of a bin (power ratio, from the median)
        double passShare = 0;  // its longest pass over a crossing of the whole band (or the stretch)
    };

    SweepDetector();

    // Samples as the engine hands them: I in the low 16 bits, Q in the high. Reads up to
    // kSamples; fewer than kPoints find nothing. A line is named where noise alone would reach it
    // in one bin of 10^7 (16 times a bin's noise from one transform, less from several summed):
    // the search's 7,000 bins give one false line in some thousand stretches.
    Finding find(const uint32_t* words, int32_t n) const;

    // Whether every stretch of kSamples, wherever it starts, holds a pass this search names of a
    // sweep at `rate` (cycles per sample per sample) that comes round every `period` samples or
    // sooner: it spans a period and the share of a pass the search must see.
    static bool holdsAPass(double rate, double period);

private:
    // Complex values with their real and imaginary parts apart, so that the loops over them
    // vectorise; left unset when made. The search's arrays are each thread's own, kept from one
    // search to the next: made for each stretch, arrays this large went to the kernel and back
    // or broke up the thread's heap.
    struct Split {
        explicit Split(int32_t count);
        int32_t n;
        std::unique_ptr<float[]> re, im;
    };
    // One stage: products at `lag`, summed in groups of `group` samples, transforms of kPoints
    // (several summed when the samples hold more), searched between the rates lo and hi.
    struct Stage {
        int32_t lag, group;
        double lo, hi;
    };
    Finding search(const Split& unit, const Stage& s) const;
    // Power spectra of `transforms` runs of kPoints products (windowed), summed; each product
    // at most `group` in size.
    std::vector<double> spectrum(const Split& c, int32_t transforms, int32_t group) const;

    static constexpr int32_t kMaxTransforms = 4;
    std::shared_ptr<const dspl::FftPlan> fft_;
    std::vector<float> window_;
    // Where a bin summed from k transforms stands over the line threshold, for k from 1.
    std::array<double, kMaxTransforms> threshold_{};
};
