/*
 * Declares the interferer stream, which replaces the base class's open, update and close steps
 * because its work on the sensor is loading templates.
 */
#pragma once

#include "serverLib/Qeb/streams/SensorQebStream.h"

namespace qeb {

// Interferer events of the whole sensor; opening downloads the classifier templates.
class SensorClassStream : public SensorQebStream {
public:
    SensorClassStream(StreamContext* session, QebStreamRequest* request, uint32_t streamId, SensorMonitoredBand* band);
    void open() override;
    StreamRecordParser::Result parseRecord(uint16_t type, std::span<const uint8_t> record,
                                           std::shared_ptr<StreamMsg>& out,
                                           StreamRecordParser::ExtraRecords& extras) override;
    // True just for an open stream on a master session given an interferer request.
    bool updateRequest(QebStreamRequest* request) override;

protected:
    // Unloads the templates where the base class would send a close command.
    void closeOnSensor() override;
};

} // namespace qeb
