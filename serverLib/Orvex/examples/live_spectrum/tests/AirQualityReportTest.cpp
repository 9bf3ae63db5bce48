/*
 * Pins the Wi-Fi channel table by position, number and band edges, and the exact text of one
 * channel's report line with and without statistics.
 */
#include "serverLib/Orvex/examples/live_spectrum/AirQualityReport.h"
#include "serverLib/Orvex/libsrc/SmcAqStats.h"

#include <gtest/gtest.h>

namespace {

TEST(AirQualityReportTest, ChannelsAndLines)
{
    const auto channels = AirQualityReport::wifiChannels();
    ASSERT_EQ(channels.size(), 19u);
    EXPECT_EQ(channels[5].number, 6);
    EXPECT_EQ(channels[5].lowHz, 2'427'000'000LL);
    EXPECT_EQ(channels[5].highHz, 2'447'000'000LL);
    // Index 11 holds channel 36, so table position and channel number differ; its edges average to
    // 5180 MHz.
    EXPECT_EQ(channels[11].number, 36);
    EXPECT_EQ((channels[11].lowHz + channels[11].highHz) / 2, 5'180'000'000LL);

    SmcAqStats last;
    last.flaggedValue = 87;
    last.flaggedState = 1;
    last.dutyCycle = 12.5f;
    last.value0 = -71;
    EXPECT_EQ(AirQualityReport::line(L"ch 6", 2'437'000'000LL, &last),
              "  ch 6      2437 MHz  air quality  87 (state 1)  duty cycle  12.5 %  value -71");
    // A null statistics pointer is valid input and selects the waiting text.
    EXPECT_EQ(AirQualityReport::line(L"ch 6", 2'437'000'000LL, nullptr), "  ch 6      2437 MHz  no air-quality value yet");
}

} // namespace
