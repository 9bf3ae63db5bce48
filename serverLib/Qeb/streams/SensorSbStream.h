#pragma once

#include "serverLib/Qeb/streams/SensorQebStream.h"

namespace qeb {

// Snapshot buffers of the whole sensor.
class SensorSbStream : public SensorQebStream {
public:
    SensorSbStream(StreamContext* session, QebStreamRequest* request, uint32_t streamId, SensorMonitoredBand* band);
    void open() override;
    StreamRecordParser::Result parseRecord(uint16_t type, std::span<const uint8_t> record,
                                           std::shared_ptr<StreamMsg>& out,
                                           StreamRecordParser::ExtraRecords& extras) override;

private:
    uint32_t triggerMode_ = 0;        // NO_TRIGGER, RSSI or CLASSIFIER
    uint32_t centerFreqKHz_ = 0;      // centre of the capture
    uint32_t sweepUsecs_ = 0;         // capture duration
    int8_t referenceAmplitude_ = 0;   // reference level, dBm
    int16_t triggerValue128_ = 0;     // trigger level x 128
    uint32_t triggerDelayUsecs_ = 0;  // delay between trigger and capture
};

} // namespace qeb
