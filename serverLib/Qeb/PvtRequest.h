#pragma once

#include "serverLib/Qeb/QebStreamRequest.h"

#include <cstdint>

// Asks for power-versus-time sweeps.
class PvtRequest : public QebStreamRequest {
public:
    PvtRequest(const PvtRequest&) = default;
    PvtRequest& operator=(const PvtRequest&) = default;
    ~PvtRequest() override = default;

    uint32_t triggerMode = 0;                            // NO_TRIGGER or VIDEO
    uint32_t centerFreqKHz = 0;                          // centre; written back
    uint32_t sweepUsecs = 0;                             // sweep duration, 1 to 30,000 us
    uint32_t nPoints = 0;                                // points per sweep, above 1; written back
    uint32_t resolutionHz = 0;                           // resolution bandwidth, 0 = maximum; written back
    int8_t referenceAmplitude = 0;                       // reference level in dBm
    uint8_t modeFlag80 = 0;                              // sets the option byte to 0x80
    float triggerValue = 0.0f;                           // trigger level in dBm
    uint32_t triggerDelay = 0;                           // delay between trigger and capture
    qeb::AntennaSelect antenna = qeb::ANTENNA_DEFAULT;   // antenna; the one used is written back

protected:
    PvtRequest() : QebStreamRequest(qeb::REQ_PVT) {}
};
