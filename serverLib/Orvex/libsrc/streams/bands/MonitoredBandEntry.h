#pragma once

#include "serverLib/Orvex/libsrc/streams/bands/ChannelDefinitionList.h"
#include "serverLib/Orvex/libsrc/MonitoredBand.h"

#include <memory>

class MonitoredBand;

// One monitored band of a band list: the sensor link's band and the console's record of it.
class MonitoredBandEntry {
public:
    MonitoredBandEntry(::MonitoredBand* sensorBand, std::unique_ptr<ChannelDefinitionList> channels)
        : sensorBand(sensorBand), channels(std::move(channels))
    {
    }
    MonitoredBandEntry(const MonitoredBandEntry&) = delete;
    MonitoredBandEntry& operator=(const MonitoredBandEntry&) = delete;

    ::MonitoredBand* sensorBand;                    // the sensor link's band; stopped by its owner
    std::unique_ptr<orvex::MonitoredBand> band;      // what the console reads
    std::unique_ptr<ChannelDefinitionList> channels; // copies of the channels inside the band
};
