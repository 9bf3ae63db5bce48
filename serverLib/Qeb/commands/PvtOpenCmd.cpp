/*
 * Builds the request that opens a power-versus-time stream and stores the values the sensor
 * grants. It works like the power-versus-frequency command, but sends a sweep time, a resolution
 * and a trigger delay in place of a span.
 */
#include "serverLib/Qeb/commands/PvtOpenCmd.h"

#include "serverLib/Qeb/wire/NsiBytes.h"
#include "serverLib/Qeb/commands/CommandContext.h"
#include "serverLib/Qeb/QebNSIConfigParams.h"
#include "serverLib/Qeb/commands/TriggerWord.h"
#include "common/NsiPvOpen.h"

namespace qeb {

PvtOpenCmd::PvtOpenCmd(CommandContext& session, QebBaseRequest* owner, uint32_t streamIdNetwork,
                       const PvtRequest& request, uint32_t updateUs, uint8_t antenna)
    : AnsweringCommand(NsiPvOpen::Pvt::type, NsiPvOpen::Pvt::length, owner)
{
    using T = NsiPvOpen::Pvt;
    // Already in network order, hence the raw store.
    putRaw32(T::streamId, streamIdNetwork);
    put32(T::centreKHz, request.centerFreqKHz);
    put32(T::sweepUs, request.sweepUsecs);
    put32(T::updateUs, updateUs);
    put32(T::resolutionHz, request.resolutionHz);
    put16(T::points, static_cast<uint16_t>(request.nPoints));
    put8(T::decimation, session.nsiConfig().pvtByte26);
    put8(T::refLevel, static_cast<uint8_t>(request.referenceAmplitude));
    put16(T::videoAlpha, session.nsiConfig().pvtWord28);
    // Single shot is the one flag this request can carry.
    put8(T::flags, request.modeFlag80 ? NsiPvOpen::flagSingleShot : 0);
    put8(T::trigger, request.triggerMode ? NsiPvOpen::triggerVideo : 0);
    put32(T::triggerLevel, triggerWord(request.triggerValue));
    // Sent whatever triggerMode says, as is the level above.
    put32(T::triggerDelayUs, request.triggerDelay);
    put8(T::antenna, antenna);
}

void PvtOpenCmd::responseHandler(CommandContext& session, const uint8_t* r, uint16_t length)
{
    using A = NsiPvOpen::Answer;
    // Covers the reads below up to the last one, points; on a short reply received is not set.
    if (!hasBytes(session, length, A::points + 2))
        return;
    answer_->word6 = r[A::usage];
    answer_->value12 = NsiBytes::getU32(r + A::centreKHz);
    // The offset constant is shared with the other stream kind: here the word holds the resolution
    // in Hz, not a span.
    answer_->value16 = NsiBytes::getU32(r + A::spanKHz);
    answer_->points = NsiBytes::getU16(r + A::points);
    answer_->received = true;
}

} // namespace qeb
