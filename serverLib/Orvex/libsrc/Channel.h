#pragma once

#include "serverLib/Orvex/libsrc/streams/bands/MonitoredRange.h"

// A channel the console defined; its id is the library's (1, 2, ... in order of addChannel).
class Channel : public orvex::MonitoredRange {
public:
    Channel() : channelNumber(0) {}
    Channel(int id, int channelNumber, int64_t low, int64_t high, const wchar_t* name)
        : MonitoredRange(low, high, name, id), channelNumber(channelNumber)
    {
    }
    Channel(const Channel&) = default;
    Channel& operator=(const Channel&) = default;

    int getChannelNumber() const { return channelNumber; }

    int channelNumber; // the number the console gave
};
