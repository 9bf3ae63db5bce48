#pragma once

#include "serverLib/Qeb/QebStream.h"
#include "serverLib/Qeb/QebStreamRequest.h"
#include "serverLib/Qeb/session/SensorStreamLink.h"
#include "serverLib/Qeb/records/StreamParseContext.h"
#include "serverLib/Qeb/records/StreamRecordParser.h"

#include <cstdint>
#include <memory>
#include <span>

class StreamMsg;

namespace qeb {

class SensorMonitoredBand;
class StreamContext;

// A live data stream: owned by its session's registry, fed its kind's records, closed through
// closeStream. Open, update and close run under the session lock.
class SensorQebStream : public ::QebStream, public SensorStreamLink {
public:
    SensorQebStream(StreamContext* session, QebStreamRequest* request, uint32_t streamId, SensorMonitoredBand* band);
    ~SensorQebStream() override = default;

    // Sends the kind's open command; the state is OPEN when the sensor granted it.
    virtual void open() = 0;
    bool closeStream() override;

    // Turns one of the kind's records into a record for the request; extras receive further
    // records of an interferer attribute record.
    virtual StreamRecordParser::Result parseRecord(uint16_t type, std::span<const uint8_t> record,
                                                   std::shared_ptr<StreamMsg>& out,
                                                   StreamRecordParser::ExtraRecords& extras) = 0;

    QebStreamRequest* streamRequest() const { return request_; }
    StreamParseContext& context() { return ctx_; }

protected:
    // The kind's part of closing, with the session open and the stream CLOSING; the default
    // sends CloseStream, whose answer marks the stream closed.
    virtual void closeOnSensor();
    // The session's current channel map and version, for parsers that read them.
    void refreshSessionContext();
    // Re-arms a triggered stream on the sensor (SmcArm); false when the session or stream is not open.
    bool armStream();

    StreamParseContext ctx_;
};

} // namespace qeb
