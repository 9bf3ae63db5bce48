/*
 * Declares the fast RSS stream, which adds an open command and a record parser to the base class
 * and inherits its close.
 */
#pragma once

#include "serverLib/Qeb/streams/SensorQebStream.h"

namespace qeb {

// Fast RSS values of the whole sensor.
class SensorFastRssStream : public SensorQebStream {
public:
    SensorFastRssStream(StreamContext* session, QebStreamRequest* request, uint32_t streamId, SensorMonitoredBand* band);
    // Becomes OPEN only if the command is sent successfully.
    void open() override;
    StreamRecordParser::Result parseRecord(uint16_t type, std::span<const uint8_t> record,
                                           std::shared_ptr<StreamMsg>& out,
                                           StreamRecordParser::ExtraRecords& extras) override;
};

} // namespace qeb
