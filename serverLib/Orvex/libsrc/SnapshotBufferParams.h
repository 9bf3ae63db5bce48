#pragma once

#include <cstdint>

// A snapshot-buffer capture as the console asks for it.
class SnapshotBufferParams {
public:
    int32_t triggerMode = 0;           // 0 none, 1 RSSI, 2 classifier
    uint32_t snapshotCount = 0;        // snapshots to take
    uint64_t sweepUsecs = 0;           // capture time; the low 32 bits are used
    int32_t referenceAmplitude = 0;    // the low byte is used
    uint32_t startCentreKHz = 0;       // first centre
    uint32_t stopCentreKHz = 0;        // last centre of a pass
    uint32_t stepCentreKHz = 0;        // step between centres
    uint64_t requestWord = 0;          // low 32 bits carried with each request
    float triggerValue = 0.0f;         // trigger level in dBm
    int32_t triggerDelayUsecs = 0;     // delay between trigger and capture
    const wchar_t* folder = nullptr;   // target folder, ending with a separator
};
