/*
 * Opens a power versus time stream: it fills in the default antenna and resolution, checks the
 * request and sends it unchanged otherwise, with no fitting to the band. The granted centre,
 * resolution and point count then replace the asked ones in the members, the request and the
 * parsing context. A refusal logs its reason and returns before anything is sent. The receive side
 * shares the answer, so takeGrant() can run from open() or from parseRecord().
 */
#include "serverLib/Qeb/streams/SensorPvtStream.h"

#include "serverLib/Qeb/PvtRequest.h"
#include "serverLib/Qeb/session/QebLog.h"
#include "serverLib/Qeb/RadioBand.h"
#include "serverLib/Qeb/session/SensorMonitoredBand.h"
#include "serverLib/Qeb/session/StreamContext.h"
#include "serverLib/Qeb/commands/PvtOpenCmd.h"
#include "serverLib/Qeb/commands/StreamOpenAnswer.h"
#include "serverLib/Qeb/commands/TriggerWord.h"

namespace qeb {

SensorPvtStream::SensorPvtStream(StreamContext* session, QebStreamRequest* request, uint32_t streamId,
                                 SensorMonitoredBand* band)
    : SensorQebStream(session, request, streamId, band)
{
}

void SensorPvtStream::open()
{
    auto& r = *static_cast<PvtRequest*>(request_);
    QebSensorLog* log = &session->sensorLog();
    const RadioBand* radio = band->getRadioBand();
    const auto defaultAntenna = static_cast<AntennaSelect>(session->defaultAntenna());
    // The request itself is changed, and keeps the antenna even if a later check refuses it.
    if (r.antenna == ANTENNA_DEFAULT)
        r.antenna = defaultAntenna;
    if (radio && !radio->supportsAntenna(r.antenna)) {
        QebLog::write(log, QEB_WARNING, 0x60020000u | static_cast<uint32_t>(defaultAntenna),
                      L"PvtStream antenna %d not supported", static_cast<int>(r.antenna));
        r.antenna = defaultAntenna;
    }
    antenna = static_cast<uint32_t>(r.antenna);

    // Serves as the default and, further down, as the upper limit for resolutionHz. A
    // resolutionUnit of 2 gives 1000. Without a radio description it is 0, so a request with any
    // other resolution is refused.
    const uint32_t finest = 500u * (radio ? radio->resolutionUnit : 0);
    if (r.resolutionHz == 0)
        r.resolutionHz = finest;
    // Copied before the checks, so the members hold the asked values even after a refusal.
    // takeGrant() relies on the trigger fields being set before the command goes out.
    centerFreqKHz_ = r.centerFreqKHz;
    sweepUsecs_ = r.sweepUsecs;
    resolutionHz_ = r.resolutionHz;
    nPoints_ = r.nPoints;
    referenceAmplitude_ = r.referenceAmplitude;
    modeFlag80_ = r.modeFlag80;
    triggerMode_ = r.triggerMode;
    triggerDelay_ = r.triggerDelay;
    triggerValue128_ = static_cast<int16_t>(triggerWord(r.triggerValue));

    const uint32_t left = band->getLeftBandEdgeKHz();
    const uint32_t right = band->getRightBandEdgeKHz();
    // Returns nothing, which lets each check log and leave open() in a single return statement.
    auto refuse = [log](const wchar_t* format, auto... args) {
        QebLog::write(log, QEB_WARNING, 0xD8010000, format, args...);
    };
    // Written as a negated range so that NaN, which fails both comparisons, is refused too. Scaled
    // by 128, the range just fits an int16_t: -256 gives -32768, while 256 would give 32768, one
    // too many. Other trigger modes skip this check.
    if (r.triggerMode == VIDEO && !(r.triggerValue >= -256.0f && r.triggerValue < 256.0f))
        return refuse(L"PVT request triggerValue (%.1f) must be in range [-256.0, 256.0)",
                      static_cast<double>(r.triggerValue));
    if (r.triggerMode != NO_TRIGGER && r.triggerMode != VIDEO)
        return refuse(L"PVT request has an illegal value for triggerMode (must be ether qeb::NO_TRIGGER or qeb::VIDEO)");
    // A centre exactly on a band edge passes, even though part of the band around it is then
    // missing.
    if (r.centerFreqKHz < left || r.centerFreqKHz > right)
        return refuse(L"PVT request center frequency (%u KHz) is outside range of RadioBand [%u, %u]", r.centerFreqKHz,
                      left, right);
    // Zero is refused and 30000 is still accepted.
    if (r.sweepUsecs == 0 || r.sweepUsecs > 30000)
        return refuse(L"PVT request sweepUsecs (%u) must be in range [1, 30000]", r.sweepUsecs);
    if (radio && r.referenceAmplitude > radio->maxRefAmplitude)
        return refuse(L"PVT request referenceAmplitude (%d) exceeds RadioBand maxRefAmplitude (%d)",
                      static_cast<int>(r.referenceAmplitude), static_cast<int>(radio->maxRefAmplitude));
    if (radio && r.referenceAmplitude < radio->minRefAmplitude)
        return refuse(L"PVT request referenceAmplitude (%d) is below RadioBand minRefAmplitude (%d)",
                      static_cast<int>(r.referenceAmplitude), static_cast<int>(radio->minRefAmplitude));
    // Larger numbers are refused, smaller ones pass.
    if (r.resolutionHz > finest)
        return refuse(L"PVT request has an illegal value for resolutionHz (%u)", r.resolutionHz);
    if (r.nPoints <= 1)
        return refuse(L"PVT request has an illegal value for nPoints (must be greater than 1)");

    auto command = std::make_unique<PvtOpenCmd>(*session, request_, streamIdNetwork, r, band->getUpdateMs() * 1000u,
                                                static_cast<uint8_t>(antenna));
    // Held by this stream because the command is given away on the next send; parseRecord() may
    // look at it while that send is still in progress.
    granted_ = command->answer();
    const StreamOpenAnswer& answer = *granted_;
    // Needs both a successful send and a received answer. Centre and resolution were not altered
    // for the command, so unlike the PvF stream nothing has to be restored here.
    if (!session->sendCommand(std::move(command), true) || !answer.received)
        return;
    responseByte6_ = static_cast<uint8_t>(answer.word6);
    // The owner of the request reads the granted values from it afterwards.
    centerFreqKHz_ = r.centerFreqKHz = answer.value12;
    resolutionHz_ = r.resolutionHz = answer.value16;
    nPoints_ = r.nPoints = answer.points;
    takeGrant();
    state = OPEN;
}

void SensorPvtStream::takeGrant()
{
    ctx_.sensorLevel = static_cast<float>(static_cast<uint8_t>(granted_->word6));
    ctx_.centerFreqKHz = granted_->value12;
    ctx_.resolutionHz = granted_->value16;
    // Needs the flag and VIDEO mode together. Both come from the request as asked, since the
    // answer's values used here don't include them.
    ctx_.pvtTriggered = modeFlag80_ && triggerMode_ == VIDEO;
}

bool SensorPvtStream::resumeStream()
{
    // Arming requires state OPEN, so this returns false until open() has succeeded.
    return armStream();
}

StreamRecordParser::Result SensorPvtStream::parseRecord(uint16_t, std::span<const uint8_t> record,
                                                        std::shared_ptr<StreamMsg>& out,
                                                        StreamRecordParser::ExtraRecords&)
{
    // The receive thread may bring the first sweeps right after the open's answer, before open()
    // has taken the answer over.
    if (state != OPEN && granted_ && granted_->received)
        takeGrant();
    // The context must hold the grant by now, because the parser takes the centre, resolution and
    // level from it.
    out = StreamRecordParser::parsePvt(ctx_, record);
    return out ? StreamRecordParser::Result::Parsed : StreamRecordParser::Result::Rejected;
}

} // namespace qeb
