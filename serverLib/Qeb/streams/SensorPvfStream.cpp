/*
 * Opens a power versus frequency stream: it settles the antenna, checks the request against the
 * band, fits the span inside the band and sends the command. The sensor's answer then replaces the
 * asked values in the members, in the caller's request and in the parsing context. Any refusal
 * returns early without reaching OPEN. The answer is shared with parseRecord(), which may need it
 * before open() finishes.
 */
#include "serverLib/Qeb/streams/SensorPvfStream.h"

#include "serverLib/Qeb/PvfRequest.h"
#include "serverLib/Qeb/session/QebLog.h"
#include "serverLib/Qeb/RadioBand.h"
#include "serverLib/Qeb/session/SensorMonitoredBand.h"
#include "serverLib/Qeb/session/StreamContext.h"
#include "serverLib/Qeb/commands/PvfOpenCmd.h"
#include "serverLib/Qeb/commands/StreamOpenAnswer.h"
#include "serverLib/Qeb/commands/TriggerWord.h"

#include <algorithm>

namespace qeb {

SensorPvfStream::SensorPvfStream(StreamContext* session, QebStreamRequest* request, uint32_t streamId,
                                 SensorMonitoredBand* band)
    : SensorQebStream(session, request, streamId, band)
{
}

void SensorPvfStream::open()
{
    auto& r = *static_cast<PvfRequest*>(request_);
    QebSensorLog* log = &session->sensorLog();
    const RadioBand* radio = band->getRadioBand();
    const auto defaultAntenna = static_cast<AntennaSelect>(session->defaultAntenna());
    // The choice is written into the request, so the caller sees the antenna really used.
    if (r.antenna == ANTENNA_DEFAULT)
        r.antenna = defaultAntenna;
    // Without a radio description no antenna can be ruled out. The default antenna is merged into
    // the event code: a value of 2 gives 0x60020002.
    if (radio && !radio->supportsAntenna(r.antenna)) {
        QebLog::write(log, QEB_WARNING, 0x60020000u | static_cast<uint32_t>(defaultAntenna),
                      L"PvfStream antenna %d not supported", static_cast<int>(r.antenna));
        r.antenna = defaultAntenna;
    }
    antenna = static_cast<uint32_t>(r.antenna);

    // Copies of what was asked. Centre, span and points are overwritten once the sensor grants its
    // own.
    triggerMode_ = r.triggerMode;
    centerFreqKHz_ = r.centerFreqKHz;
    spanKHz_ = r.spanKHz;
    nPoints_ = r.nPoints;
    referenceAmplitude_ = r.referenceAmplitude;
    modeFlag20_ = r.modeFlag20;
    presetSelect_ = r.presetSelect;
    modeFlag80_ = r.modeFlag80;
    triggerValue128_ = static_cast<int16_t>(triggerWord(r.triggerValue));

    const uint32_t left = band->getLeftBandEdgeKHz();
    const uint32_t right = band->getRightBandEdgeKHz();
    // Both level limits are inclusive, and are skipped when the band has no radio description.
    if (radio && r.referenceAmplitude > radio->maxRefAmplitude) {
        QebLog::write(log, QEB_WARNING, 0xD8010000,
                      L"PVF request referenceAmplitude (%d) exceeds RadioBand maxRefAmplitude (%d)",
                      static_cast<int>(r.referenceAmplitude), static_cast<int>(radio->maxRefAmplitude));
        return;
    }
    if (radio && r.referenceAmplitude < radio->minRefAmplitude) {
        QebLog::write(log, QEB_WARNING, 0xD8010000,
                      L"PVF request referenceAmplitude (%d) is below RadioBand minRefAmplitude (%d)",
                      static_cast<int>(r.referenceAmplitude), static_cast<int>(radio->minRefAmplitude));
        return;
    }
    // The edges themselves are allowed. Passing this check also proves that right is not below
    // left, so right - left further down cannot wrap.
    if (r.centerFreqKHz < left || r.centerFreqKHz > right) {
        QebLog::write(log, QEB_WARNING, 0xD8010000,
                      L"PVF request center frequency (%u KHz) is outside range of RadioBand [%u, %u]", r.centerFreqKHz,
                      left, right);
        return;
    }
    if (r.nPoints <= 1) {
        QebLog::write(log, QEB_WARNING, 0xD8010000,
                      L"PVF request has an illegal value for nPoints (must be greater than 1)");
        return;
    }
    // Narrowed to the band and centred inside it.
    uint32_t span = std::min(r.spanKHz, right - left);
    // Half the span, rounded up; the 64-bit sum keeps the + 1 from overflowing. In a band from
    // 2400000 to 2483500, a span of 100000 is cut to 83500 and m is 41750, so a centre of 2400500
    // moves up to 2441750. With a span of 20000, m is 10000 and a centre of 2480000 moves down to
    // 2473500.
    const uint32_t m = static_cast<uint32_t>((static_cast<uint64_t>(span) + 1) / 2);
    uint32_t centre = r.centerFreqKHz;
    if (centre < left + m)
        centre = left + m;
    else if (static_cast<uint64_t>(centre) + m > right)
        centre = right - m;

    // The command reads the request; it is restored when the sensor refuses.
    const uint32_t oldCentre = r.centerFreqKHz;
    const uint32_t oldSpan = r.spanKHz;
    r.centerFreqKHz = centre;
    r.spanKHz = span;
    // The update interval is passed in thousandths of a millisecond: 100 becomes 100000.
    auto command = std::make_unique<PvfOpenCmd>(*session, request_, streamIdNetwork, r, band->getUpdateMs() * 1000u,
                                                static_cast<uint8_t>(antenna));
    // The shared answer must be fetched before the command is moved into sendCommand(), and stored
    // before sending so that early sweeps can use it.
    granted_ = command->answer();
    const StreamOpenAnswer& answer = *granted_;
    const bool ok = session->sendCommand(std::move(command), true) && answer.received;
    if (!ok) {
        // Puts back the caller's centre and span; the antenna chosen above stays.
        r.centerFreqKHz = oldCentre;
        r.spanKHz = oldSpan;
        return;
    }
    responseByte6_ = static_cast<uint8_t>(answer.word6);
    // The grant is written to the request as well, so its owner works with the sensor's values and
    // not with those asked for.
    centerFreqKHz_ = r.centerFreqKHz = answer.value12;
    spanKHz_ = r.spanKHz = answer.value16;
    nPoints_ = r.nPoints = answer.points;
    takeGrant();
    state = OPEN;
}

void SensorPvfStream::takeGrant()
{
    // Keeps the low byte, read as unsigned: 0x0164 gives 100.0. Running this twice for one answer
    // writes the same values again.
    ctx_.sensorLevel = static_cast<float>(static_cast<uint8_t>(granted_->word6));
    ctx_.centerFreqKHz = granted_->value12;
    ctx_.spanKHz = granted_->value16;
}

bool SensorPvfStream::resumeStream()
{
    // Fails unless both the session and this stream are open.
    return armStream();
}

StreamRecordParser::Result SensorPvfStream::parseRecord(uint16_t, std::span<const uint8_t> record,
                                                        std::shared_ptr<StreamMsg>& out,
                                                        StreamRecordParser::ExtraRecords&)
{
    // As a PvT stream's: sweeps may follow the answer before open() has taken it over.
    if (state != OPEN && granted_ && granted_->received)
        takeGrant();
    out = StreamRecordParser::parsePvf(ctx_, record);
    return out ? StreamRecordParser::Result::Parsed : StreamRecordParser::Result::Rejected;
}

} // namespace qeb
