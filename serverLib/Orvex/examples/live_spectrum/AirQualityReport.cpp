/*
 * Builds the table of channels that the program registers in air-quality mode and formats one
 * console line per channel from its newest value, keeping no state between calls.
 */
#include "serverLib/Orvex/examples/live_spectrum/AirQualityReport.h"

#include "serverLib/Orvex/libsrc/SmcAqStats.h"

#include <cstdio>

std::vector<AirQualityReport::ChannelDef> AirQualityReport::wifiChannels()
{
    std::vector<ChannelDef> out;
    auto add = [&out](int number, int64_t centreMHz) {
        // The formulas below give megahertz and the edges are stored in hertz: n = 6 gives 2407 +
        // 30 = 2437, so the channel runs from 2,427,000,000 to 2,447,000,000 Hz.
        const int64_t centre = centreMHz * 1'000'000;
        out.push_back({number, centre - 10'000'000, centre + 10'000'000, L"ch " + std::to_wstring(number)});
    };
    for (int n = 1; n <= 11; ++n)
        add(n, 2407 + 5 * n);
    for (int n : {36, 40, 44, 48, 149, 153, 157, 161})
        add(n, 5000 + 5 * n);
    return out;
}

std::string AirQualityReport::line(const std::wstring& name, int64_t centreHz, const SmcAqStats* last)
{
    char text[256];
    const int head = std::snprintf(text, sizeof text, "  %-8ls %5lld MHz  ", name.c_str(),
                                   static_cast<long long>(centreHz / 1'000'000));
    std::string out(text, head > 0 ? static_cast<size_t>(head) : 0);
    if (!last)
        return out + "no air-quality value yet";
    std::snprintf(text, sizeof text, "air quality %3d (state %d)  duty cycle %5.1f %%  value %d", last->flaggedValue,
                  last->flaggedState, static_cast<double>(last->dutyCycle), last->value0);
    return out + text;
}
