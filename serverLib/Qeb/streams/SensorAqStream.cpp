/*
 * Opens an air quality stream on a monitored band and parses its records. The mask is first what
 * configuration and request both allow, then what the sensor grants. The parser context must be
 * ready before the command goes out, because records can arrive while open() still waits. An open
 * that fails returns early and never reaches OPEN.
 */
#include "serverLib/Qeb/streams/SensorAqStream.h"

#include "serverLib/Qeb/wire/NsiProtocol.h"
#include "serverLib/Qeb/session/QebLog.h"
#include "serverLib/Qeb/session/SensorMonitoredBand.h"
#include "serverLib/Qeb/QebNSIConfigParams.h"
#include "serverLib/Qeb/session/StreamContext.h"
#include "serverLib/Qeb/SmcAqRequest.h"
#include "serverLib/Qeb/commands/AqOpenCmd.h"

namespace qeb {

SensorAqStream::SensorAqStream(StreamContext* session, QebStreamRequest* request, uint32_t streamId,
                               SensorMonitoredBand* band)
    : SensorQebStream(session, request, streamId, band)
{
}

void SensorAqStream::open()
{
    fieldMask_ = session->nsiConfig().aqFieldMask & static_cast<SmcAqRequest*>(request_)->aqMask;
    if (fieldMask_ == 0)
        return;
    // With no channels for the band, the entries stay as they were.
    if (auto channels = session->filterChannelMap(band, false); channels && !channels->entries.empty())
        entries = channels->entries;
    // The records refer to the band's channels by position.
    ctx_.bandChannelMap = std::shared_ptr<const ChannelMap>(std::shared_ptr<void>(), static_cast<ChannelMap*>(this));
    QebLog::write(&session->sensorLog(), QEB_INFO, 0x10000000, L"Requesting AQ Stream for [%u, %u] MHz",
                  band->getLeftBandEdgeKHz() / 1000, band->getRightBandEdgeKHz() / 1000);
    // Only sensors below version 0x01020000 are sent the list, and only if it has entries.
    const bool sendList = session->nsiVersion() < 0x01020000 && !entries.empty();
    auto command = std::make_unique<AqOpenCmd>(request_, band->streamIdNetwork, streamIdNetwork, fieldMask_,
                                               sendList ? static_cast<ChannelMap*>(this) : nullptr, session->nsiVersion());
    // Taken before the command is moved away, so the answer can still be read afterwards.
    granted_ = command->answer();
    ctx_.aqMask = fieldMask_;
    if (!session->sendCommand(std::move(command), true))
        return;
    takeGrant();
    state = OPEN;
}

void SensorAqStream::takeGrant()
{
    // An answer without a mask leaves the requested one in force.
    if (*granted_)
        fieldMask_ = **granted_;
    ctx_.aqMask = fieldMask_;
}

StreamRecordParser::Result SensorAqStream::parseRecord(uint16_t, std::span<const uint8_t> record,
                                                       std::shared_ptr<StreamMsg>& out,
                                                       StreamRecordParser::ExtraRecords&)
{
    // Records may follow the open's answer before open() has taken it over.
    if (state != OPEN && granted_)
        takeGrant();
    // An empty result means the record could not be parsed, and it is reported as rejected.
    out = StreamRecordParser::parseAirQuality(ctx_, record);
    return out ? StreamRecordParser::Result::Parsed : StreamRecordParser::Result::Rejected;
}

} // namespace qeb
