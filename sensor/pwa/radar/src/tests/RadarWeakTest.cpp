// The weak-radar search's channel transform against a plain double-precision DFT of the same frames.

#include "sensor/pwa/radar/src/radar_weak.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// Words of random I and Q, one in eight of the halves at -32768 or 32767; the first frame all
// at the extremes, so the largest values a bin can take are in every run.
std::vector<uint32_t> randomWords(int32_t frames, int32_t len, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int32_t> value(-32768, 32767), pick(0, 15);
    auto half = [&]() -> uint16_t {
        const int32_t p = pick(rng);
        return uint16_t(int16_t(p == 0 ? -32768 : p == 1 ? 32767 : value(rng)));
    };
    std::vector<uint32_t> w(size_t(frames) * size_t(len));
    for (size_t k = 0; k < w.size(); k++)
        w[k] = half() | uint32_t(half()) << 16;
    for (int32_t k = 0; k < len && frames > 0; k++)
        w[size_t(k)] = k % 3 == 0 ? 0x80008000u : k % 3 == 1 ? 0x7FFF7FFFu : 0x7FFF8000u;
    return w;
}

// Each frame's power of each channel, channel c being bin c + len/2 (mod len), or with `half` the
// frequency half a bin above it.
std::vector<double> plainSpectra(const std::vector<uint32_t>& iq, int32_t frames, int32_t len, bool half)
{
    const double pi = 3.14159265358979323846;
    std::vector<double> power(size_t(frames) * size_t(len));
    for (int32_t f = 0; f < frames; f++)
        for (int32_t c = 0; c < len; c++) {
            const int32_t bin = (c + len / 2) % len;
            std::complex<double> sum = 0;
            for (int32_t n = 0; n < len; n++) {
                const uint32_t w = iq[size_t(f) * size_t(len) + size_t(n)];
                const std::complex<double> x(int16_t(w & 0xFFFF), int16_t(w >> 16));
                sum += x * std::polar(1.0, -2 * pi * double(n) * (bin + (half ? 0.5 : 0.0)) / len);
            }
            power[size_t(f) * size_t(len) + size_t(c)] = std::norm(sum);
        }
    return power;
}

TEST(RadarWeakSpectra, EachChannelsPowerIsThatOfAPlainDftInOrderOfFrequency)
{
    constexpr int32_t kGuard = 64;      // values after the frames, never written
    constexpr float kUntouched = -1.0f;
    for (const bool half : {false, true})
        for (const int32_t len : {8, 16, 32, 64})
            for (const int32_t frames : {0, 1, 7, 9, 33}) {
                SCOPED_TRACE(testing::Message() << "len " << len << ", " << frames << " frames"
                                                << (half ? ", half a channel up" : ""));
                const std::vector<uint32_t> iq = randomWords(frames, len, uint32_t(len * 100 + frames));
                std::vector<float> power(size_t(frames) * size_t(len) + kGuard, kUntouched);
                radarWeakSpectra(iq.data(), frames, len, half, power.data());
                const std::vector<double> want = plainSpectra(iq, frames, len, half);
                int32_t wrong = 0;
                for (int32_t f = 0; f < frames; f++) {
                    // Bins near zero keep the rounding of the frame's large ones: a floor from its energy.
                    double energy = 0;
                    for (int32_t c = 0; c < len; c++)
                        energy += want[size_t(f) * size_t(len) + size_t(c)];
                    for (int32_t c = 0; c < len; c++) {
                        const size_t k = size_t(f) * size_t(len) + size_t(c);
                        if (std::abs(double(power[k]) - want[k]) > 1e-4 * want[k] + 1e-9 * energy && wrong++ < 5)
                            ADD_FAILURE() << "frame " << f << " channel " << c << ": " << power[k] << ", want "
                                          << want[k];
                    }
                }
                EXPECT_EQ(wrong, 0);
                for (size_t k = size_t(frames) * size_t(len); k < power.size(); k++)
                    ASSERT_EQ(power[k], kUntouched) << "written past the frames at " << k;
            }
}

}  // namespace
