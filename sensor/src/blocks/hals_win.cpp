// The spectrum analyser's FFT windows. The chip takes the first half of a symmetric 256-point
// window as 128 coefficients in Q15, two to a word (even index in the low half). w0 corrects the
// window's coherent gain (a tone's level) and w1 its noise bandwidth, both in 1/128 dB:
//   0, 2  Hann             coherent gain 0.5      (+6.02 dB)  noise bandwidth 1.5 bins   (+1.76 dB)
//   1     rectangular      1                      (0)         1                          (0)
//   3     Hamming          0.54                   (+5.35 dB)  1.363                      (+1.34 dB)
//   4     Blackman-Harris  0.35875                (+8.90 dB)  2.004                      (+3.02 dB)

#include "sensor/src/blocks/hals0_blocks.h"

#include <cmath>
#include <cstdint>

namespace {

enum class Shape { Rect, Hann, Hamming, BlackmanHarris };

double coefficient(Shape s, int n) {
    const double x = 2 * M_PI * n / 256.0;
    switch (s) {
    case Shape::Rect: return 1.0;
    case Shape::Hann: return 0.5 - 0.5 * std::cos(x);
    case Shape::Hamming: return 0.54 - 0.46 * std::cos(x);
    case Shape::BlackmanHarris: return 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
    }
    return 1.0;
}

halsWin_t make(Shape s, int16_t w0, int16_t w1) {
    halsWin_t w{w0, w1, {}};
    for (int k = 0; k < 64; ++k) {
        auto q15 = [&](int n) { return static_cast<uint32_t>(std::lround(std::fmin(coefficient(s, n), 32767.0 / 32768) * 32768)); };
        w.Coef[k] = q15(2 * k) | q15(2 * k + 1) << 16;
    }
    return w;
}

const halsWin_t kHann = make(Shape::Hann, 771, 225);
const halsWin_t kRect = make(Shape::Rect, 0, 0);
const halsWin_t kHamming = make(Shape::Hamming, 685, 172);
const halsWin_t kBlackmanHarris = make(Shape::BlackmanHarris, 1140, 387);

}  // namespace

const halsWin_t* const hals_win[hals_win_MAX] = {&kHann, &kRect, &kHann, &kHamming, &kBlackmanHarris};
