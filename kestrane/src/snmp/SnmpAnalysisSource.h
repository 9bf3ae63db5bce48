#pragma once

#include "kestrane/src/snmp/SnmpBssBuffer.h"
#include "kestrane/src/snmp/SnmpChannelSummaryBuffer.h"
#include "kestrane/src/snmp/SnmpInterfererBuffer.h"

#include <array>
#include <cstdint>
#include <ctime>
#include <memory>

// What the management services use of one analysis-library instance. Every operation may be
// called from the agent's worker thread as well as from the user-interface thread.
class SnmpAnalysisSource {
public:
    virtual ~SnmpAnalysisSource() = default;
    // Capture init time in playback, else when the background streams were opened.
    virtual time_t GetInitTime() = 0;
    // Each returns null when the library has no such stream.
    virtual std::unique_ptr<SnmpInterfererBuffer> OpenInterferers() = 0;
    virtual std::unique_ptr<SnmpChannelSummaryBuffer> OpenChannelSummaries() = 0;
    virtual std::unique_ptr<SnmpBssBuffer> OpenBssList() = 0;
    // The connected sensor's MAC address; false when no sensor is connected.
    virtual bool GetSensorMac(std::array<uint8_t, 6>& mac) { return false; }
};
