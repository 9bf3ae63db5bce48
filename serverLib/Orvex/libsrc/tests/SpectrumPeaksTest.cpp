/*
 * Runs the peak search on a flat -100 dB sweep with five raised points, 1 MHz apart. Points 11 and
 * 52 lie too near stronger ones, and point 90 rises only 5 dB.
 */
#include "serverLib/Orvex/examples/live_spectrum/SpectrumPeaks.h"
#include "serverLib/Orvex/libsrc/SoftSweep.h"

#include <gtest/gtest.h>

namespace {

TEST(SpectrumPeaksTest, StrongestSeparatedPeaksAboveTheFloorComeFirst)
{
    SoftSweep s(100);
    for (uint32_t i = 0; i < 100; ++i)
        s.setValueAt(i, -100.0f);
    s.setValueAt(10, -60.0f); // 2,410 MHz
    s.setValueAt(11, -62.0f); // the same emitter's shoulder
    s.setValueAt(50, -50.0f); // 2,450 MHz
    s.setValueAt(52, -55.0f); // within 5 MHz of the stronger one
    s.setValueAt(90, -95.0f); // under the 10 dB rise
    const auto peaks = findSpectrumPeaks(s, 100, 2400000000LL, 2500000000LL, 10.0f, 5000000, 5);
    ASSERT_EQ(peaks.size(), 2u);
    EXPECT_EQ(peaks[0].frequencyHz, 2450000000LL);
    EXPECT_FLOAT_EQ(peaks[0].levelDbm, -50.0f);
    EXPECT_EQ(peaks[1].point, 10u);
    // The last argument caps the number of peaks, here at one.
    EXPECT_EQ(findSpectrumPeaks(s, 100, 2400000000LL, 2500000000LL, 10.0f, 5000000, 1).size(), 1u);
    // A sweep of two points yields no peaks.
    EXPECT_TRUE(findSpectrumPeaks(SoftSweep(2), 2, 0, 1, 10.0f, 0, 5).empty());
}

} // namespace
