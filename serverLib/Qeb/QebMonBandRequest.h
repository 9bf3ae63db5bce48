#pragma once

#include "serverLib/Qeb/QebBaseRequest.h"

#include <cstdint>

// Asks for a band to be monitored; zero arguments select the radio band's and the session's
// defaults.
class QebMonBandRequest : public QebBaseRequest {
public:
    QebMonBandRequest(qeb::AntennaSelect antenna = qeb::ANTENNA_DEFAULT, unsigned leftBandEdgeKHz = 0,
                      unsigned rightBandEdgeKHz = 0, unsigned bandTiming = 0, unsigned msecsDwell = 0)
        : QebBaseRequest(qeb::REQ_MONITORED_BAND), antenna(antenna), leftBandEdgeKHz(leftBandEdgeKHz),
          rightBandEdgeKHz(rightBandEdgeKHz), bandTiming(bandTiming), msecsDwell(msecsDwell)
    {
    }
    QebMonBandRequest(const QebMonBandRequest&) = default;
    QebMonBandRequest& operator=(const QebMonBandRequest&) = default;
    ~QebMonBandRequest() override = default;

    qeb::AntennaSelect antenna; // antenna, 0 = the session's default
    uint32_t leftBandEdgeKHz;   // left edge, 0 = the radio band's
    uint32_t rightBandEdgeKHz;  // right edge, 0 = the radio band's
    uint32_t bandTiming;        // update interval in ms; a cloned band gets the master's
    uint32_t msecsDwell;        // dwell time in ms
    uint32_t bandMode = 0;      // 2 adds 0x40 to the command's flag byte
    uint32_t grantedPoints = 0; // the band's point count once monitoring starts
};
