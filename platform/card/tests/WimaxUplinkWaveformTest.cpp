// A fixed-profile OFDM burst's first symbol: the subscriber station's short preamble on every
// second subcarrier, the base station's preamble on every third.

#include "platform/card/WimaxUplinkWaveform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <vector>

using namespace platform;

namespace {

TEST(WimaxUplinkWaveformTest, TheFirstSymbolOfABurstUsesItsPreamblesSubcarriers) {
    constexpr double kFs = 20e6, kWidth = 3.5e6;
    struct Case {
        const char* what;
        bool uplink;
        int every;  // the preamble's subcarrier step
    };
    for (const Case c : {Case{"uplink", true, 2}, Case{"downlink", false, 3}}) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<WimaxWaveform> w = c.uplink ? std::make_unique<WimaxUplinkWaveform>(kFs, kWidth, 7)
                                                    : std::make_unique<WimaxWaveform>(kFs, kWidth, 7);
        ASSERT_TRUE(w->fixedProfile());
        const size_t guard = size_t(std::lround(w->guardS() * kFs)), useful = size_t(std::lround(w->usefulS() * kFs));
        std::vector<double> i(guard + useful), q(guard + useful);
        w->startRun(0);
        w->add(i.data(), q.data(), 0, uint32_t(i.size()), 0, 0, 1000);
        // Each subcarrier's power over the useful part; those off the step hold next to none.
        double on = 0, off = 0;
        for (int k = -100; k <= 100; ++k) {
            if (k == 0)
                continue;
            std::complex<double> sum = 0;
            for (size_t n = 0; n < useful; ++n)
                sum += std::complex<double>(i[guard + n], q[guard + n]) * std::polar(1.0, -2 * M_PI * k * double(n) / double(useful));
            ((k + 100) % c.every == 0 ? on : off) += std::norm(sum);
        }
        EXPECT_GT(on, 0);
        EXPECT_LT(off, 0.01 * on);
    }
}

}  // namespace
