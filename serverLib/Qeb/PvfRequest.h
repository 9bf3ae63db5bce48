#pragma once

#include "serverLib/Qeb/QebStreamRequest.h"

#include <cstdint>

// Asks for power-versus-frequency sweeps.
class PvfRequest : public QebStreamRequest {
public:
    PvfRequest(const PvfRequest&) = default;
    PvfRequest& operator=(const PvfRequest&) = default;
    ~PvfRequest() override = default;

    uint32_t triggerMode = 0;                            // only whether it is non-zero is sent
    uint32_t centerFreqKHz = 0;                          // centre; the granted centre is written back
    uint32_t spanKHz = 0;                                // span; clipped to the band, written back
    uint32_t nPoints = 0;                                // points per sweep, above 1; written back
    int8_t referenceAmplitude = 0;                       // reference level in dBm
    uint8_t modeFlag20 = 0;                              // sets 0x20 in the option byte
    uint8_t presetSelect = 0;                            // non-zero sends pvfWord24Alt
    uint8_t modeFlag80 = 0;                              // sets 0x80 in the option byte
    float triggerValue = 0.0f;                           // trigger level in dBm
    qeb::AntennaSelect antenna = qeb::ANTENNA_DEFAULT;   // antenna; the one used is written back

protected:
    PvfRequest() : QebStreamRequest(qeb::REQ_PVF) {}
};
