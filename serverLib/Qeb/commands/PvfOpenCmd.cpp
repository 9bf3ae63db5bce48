/*
 * Builds the request that opens a power-versus-frequency stream, then unpacks the sensor's reply.
 * The constructor fills the record from the caller's request and the session's configuration; the
 * handler copies the granted values into answer_, setting received last.
 */
#include "serverLib/Qeb/commands/PvfOpenCmd.h"

#include "serverLib/Qeb/wire/NsiBytes.h"
#include "serverLib/Qeb/commands/CommandContext.h"
#include "serverLib/Qeb/QebNSIConfigParams.h"
#include "serverLib/Qeb/commands/TriggerWord.h"
#include "common/NsiPvOpen.h"

namespace qeb {

PvfOpenCmd::PvfOpenCmd(CommandContext& session, QebBaseRequest* owner, uint32_t streamIdNetwork,
                       const PvfRequest& request, uint32_t updateUs, uint8_t antenna)
    : AnsweringCommand(NsiPvOpen::Pvf::type, NsiPvOpen::Pvf::length, owner)
{
    using F = NsiPvOpen::Pvf;
    const QebNSIConfigParams& config = session.nsiConfig();
    // Stored as passed, through putRaw32, because the id is already in network order; the numbers
    // below go through put32.
    putRaw32(F::streamId, streamIdNetwork);
    put32(F::centreKHz, request.centerFreqKHz);
    put32(F::spanKHz, request.spanKHz);
    put32(F::updateUs, updateUs);
    put16(F::points, static_cast<uint16_t>(request.nPoints));
    put8(F::decimation, config.pvfByte22);
    put8(F::refLevel, static_cast<uint8_t>(request.referenceAmplitude));
    put16(F::videoAlpha, request.presetSelect ? config.pvfWord24Alt : config.pvfWord24);
    // The two flags are never sent together: modeFlag80 wins, and modeFlag20 counts only without
    // it.
    put8(F::flags, request.modeFlag80 ? NsiPvOpen::flagSingleShot
                                      : (request.modeFlag20 ? NsiPvOpen::flagNoPreference : 0));
    put8(F::trigger, request.triggerMode ? NsiPvOpen::triggerVideo : 0);
    // For example, -50 dBm becomes -6400, which goes out as 0x0000E700.
    put32(F::triggerLevel, triggerWord(request.triggerValue));
    put8(F::antenna, antenna);
}

void PvfOpenCmd::responseHandler(CommandContext& session, const uint8_t* r, uint16_t length)
{
    using A = NsiPvOpen::Answer;
    // The 16-bit points value is the last field read, so this one check covers the reads below. A
    // shorter reply leaves answer_ untouched.
    if (!hasBytes(session, length, A::points + 2))
        return;
    answer_->word6 = r[A::usage];
    answer_->value12 = NsiBytes::getU32(r + A::centreKHz);
    answer_->value16 = NsiBytes::getU32(r + A::spanKHz);
    answer_->points = NsiBytes::getU16(r + A::points);
    answer_->received = true;
}

} // namespace qeb
