/*
 * Opens the sensor's snapshot buffer stream and turns its records into messages. open settles the
 * antenna, copies the capture settings from the request, checks them and sends a
 * SnapshotBufferCmd; parseRecord passes the stream's context and the record bytes to
 * StreamRecordParser. A setting out of range is logged and nothing is sent. The state becomes OPEN
 * only when sendCommand returns true, so a caller learns of a refusal from the state.
 */
#include "serverLib/Qeb/streams/SensorSbStream.h"

#include "serverLib/Qeb/session/QebLog.h"
#include "serverLib/Qeb/session/StreamContext.h"
#include "serverLib/Qeb/SnapshotBufferRequest.h"
#include "serverLib/Qeb/commands/SnapshotBufferCmd.h"
#include "serverLib/Qeb/commands/TriggerWord.h"

namespace qeb {

SensorSbStream::SensorSbStream(StreamContext* session, QebStreamRequest* request, uint32_t streamId,
                               SensorMonitoredBand* band)
    : SensorQebStream(session, request, streamId, band)
{
}

void SensorSbStream::open()
{
    auto& r = *static_cast<SnapshotBufferRequest*>(request_);
    // The resolved antenna is written back to the request, which the command is also built from.
    if (r.antenna == ANTENNA_DEFAULT)
        r.antenna = static_cast<AntennaSelect>(session->defaultAntenna());
    antenna = static_cast<uint32_t>(r.antenna);
    triggerMode_ = r.triggerMode;
    centerFreqKHz_ = r.centerFreqKHz;
    sweepUsecs_ = r.sweepUsecs;
    referenceAmplitude_ = r.referenceAmplitude;
    triggerDelayUsecs_ = r.triggerDelayUsecs;
    triggerValue128_ = static_cast<int16_t>(triggerWord(r.triggerValue));

    QebSensorLog* log = &session->sensorLog();
    // Written as a negated range so that NaN, which fails both comparisons, is refused too. Scaled
    // by 128 the range just fills 16 signed bits: -256 gives -32768.
    if (!(r.triggerValue >= -256.0f && r.triggerValue < 256.0f)) {
        QebLog::write(log, QEB_WARNING, 0xD8010000,
                      L"Snapshot Buffer request triggerValue (%.1f) must be in range [-256.0, 256.0)",
                      static_cast<double>(r.triggerValue));
        return;
    }
    if (r.triggerMode != 0 && r.triggerMode != 2 && r.triggerMode != 3) {
        QebLog::write(log, QEB_WARNING, 0xD8010000,
                      L"Snapshot Buffer request has an illegal value for triggerMode (must be ether qeb::NO_TRIGGER "
                      L"or qeb::RSSI or qeb::CLASSIFIER)");
        return;
    }
    if (r.sweepUsecs == 0 || r.sweepUsecs > 30000) {
        QebLog::write(log, QEB_WARNING, 0xD8010000, L"Snapshot Buffer request sweepUsecs (%u) must be in range [1, 30000]",
                      r.sweepUsecs);
        return;
    }
    if (session->sendCommand(std::make_unique<SnapshotBufferCmd>(request_, streamIdNetwork, r, static_cast<uint8_t>(antenna)), true))
        state = OPEN;
}

StreamRecordParser::Result SensorSbStream::parseRecord(uint16_t, std::span<const uint8_t> record,
                                                       std::shared_ptr<StreamMsg>& out,
                                                       StreamRecordParser::ExtraRecords&)
{
    // A null message is the parser's sign that the record was not usable.
    out = StreamRecordParser::parseSnapshot(ctx_, record);
    return out ? StreamRecordParser::Result::Parsed : StreamRecordParser::Result::Rejected;
}

} // namespace qeb
