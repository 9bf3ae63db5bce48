#pragma once

#include <cstdint>
#include <string>

class RtFftPlotBuffer;

namespace orvex {
class MonitoredBand;
}

// One band's line of the spectrum examples: its name, the newest sweep's point count and time,
// and its strongest peaks (or why there is none).
class BandLine {
public:
    static std::string of(const orvex::MonitoredBand& band, RtFftPlotBuffer& buffer);
};
