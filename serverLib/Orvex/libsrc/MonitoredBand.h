#pragma once

#include "serverLib/Orvex/libsrc/streams/bands/MonitoredRange.h"

namespace orvex {

// The console's record of one monitored band.
class MonitoredBand : public MonitoredRange {
public:
    MonitoredBand() : numPoints(0), updateMs(0), minRefAmplitude(0), maxRefAmplitude(0), resBWHz(0) {}
    MonitoredBand(int id, unsigned numPoints, unsigned updateMs, int minRefAmplitude, int maxRefAmplitude,
                  unsigned resBWHz, int64_t low, int64_t high, const wchar_t* name)
        : MonitoredRange(low, high, name, id), numPoints(numPoints), updateMs(updateMs),
          minRefAmplitude(minRefAmplitude), maxRefAmplitude(maxRefAmplitude), resBWHz(static_cast<int64_t>(resBWHz))
    {
    }
    MonitoredBand(const MonitoredBand&) = default;
    MonitoredBand& operator=(const MonitoredBand&) = default;

    unsigned numPoints;   // points per sweep of the band
    unsigned updateMs;    // the band's update interval, ms
    int minRefAmplitude;  // lowest reference amplitude the radio band allows, dBm
    int maxRefAmplitude;  // highest reference amplitude the radio band allows, dBm
    int64_t resBWHz;      // resolution bandwidth, Hz
};

} // namespace orvex
