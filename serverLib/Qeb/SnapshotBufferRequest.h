#pragma once

#include "serverLib/Qeb/QebStreamRequest.h"

#include <cstdint>

// Asks for snapshot captures.
class SnapshotBufferRequest : public QebStreamRequest {
public:
    SnapshotBufferRequest(const SnapshotBufferRequest&) = default;
    SnapshotBufferRequest& operator=(const SnapshotBufferRequest&) = default;
    ~SnapshotBufferRequest() override = default;

    uint32_t triggerMode = 0;                            // NO_TRIGGER, RSSI or CLASSIFIER
    uint32_t centerFreqKHz = 0;                          // centre of the capture
    uint32_t sweepUsecs = 0;                             // capture duration, 1 to 30,000 us
    int8_t referenceAmplitude = 0;                       // reference level in dBm
    uint32_t snapshotParam = 0;                          // carried, not sent
    float triggerValue = 0.0f;                           // trigger level in dBm
    uint32_t triggerDelayUsecs = 0;                      // delay between trigger and capture
    qeb::AntennaSelect antenna = qeb::ANTENNA_DEFAULT;   // antenna, sent unchecked

protected:
    SnapshotBufferRequest() : QebStreamRequest(qeb::REQ_SNAPSHOT_BUFFER) {}
};
