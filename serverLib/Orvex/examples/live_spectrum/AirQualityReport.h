#pragma once

#include <cstdint>
#include <string>
#include <vector>

class SmcAqStats;

// The air-quality mode of live_spectrum: which channels it defines and how a channel's newest
// air-quality value is printed.
class AirQualityReport {
public:
    struct ChannelDef {
        int number;         // the channel's number
        int64_t lowHz;      // lower edge
        int64_t highHz;     // upper edge
        std::wstring name;  // what the console would show
    };

    // Wi-Fi channels 1 to 11 at 2.4 GHz and 36 to 48, 149 to 161 at 5 GHz, 20 MHz wide.
    static std::vector<ChannelDef> wifiChannels();
    // "  ch 6      2437 MHz  air quality  87 (state 1)  duty cycle  12.5 %  value -71" or, with
    // no value yet, "... no air-quality value yet".
    static std::string line(const std::wstring& name, int64_t centreHz, const SmcAqStats* last);
};
