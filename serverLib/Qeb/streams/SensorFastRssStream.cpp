/*
 * Opens the fast RSS stream with one command and turns each of its records into a message. Closing
 * is left to the base class.
 */
#include "serverLib/Qeb/streams/SensorFastRssStream.h"

#include "serverLib/Qeb/session/StreamContext.h"
#include "serverLib/Qeb/commands/FastRssOpenCmd.h"

namespace qeb {

SensorFastRssStream::SensorFastRssStream(StreamContext* session, QebStreamRequest* request, uint32_t streamId,
                                         SensorMonitoredBand* band)
    : SensorQebStream(session, request, streamId, band)
{
}

void SensorFastRssStream::open()
{
    // On a failed send the state stays as it was, and closeStream() then sends no close command.
    if (session->sendCommand(std::make_unique<FastRssOpenCmd>(request_, streamIdNetwork), true))
        state = OPEN;
}

StreamRecordParser::Result SensorFastRssStream::parseRecord(uint16_t, std::span<const uint8_t> record,
                                                            std::shared_ptr<StreamMsg>& out,
                                                            StreamRecordParser::ExtraRecords&)
{
    // A null message is how the parser reports a bad record.
    out = StreamRecordParser::parseFastRss(ctx_, record);
    return out ? StreamRecordParser::Result::Parsed : StreamRecordParser::Result::Rejected;
}

} // namespace qeb
