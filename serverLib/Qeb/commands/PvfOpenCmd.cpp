#include "serverLib/Qeb/commands/PvfOpenCmd.h"

#include "serverLib/Qeb/wire/NsiBytes.h"
#include "serverLib/Qeb/commands/CommandContext.h"
#include "serverLib/Qeb/QebNSIConfigParams.h"
#include "serverLib/Qeb/commands/TriggerWord.h"

namespace qeb {

PvfOpenCmd::PvfOpenCmd(CommandContext& session, QebBaseRequest* owner, uint32_t streamIdNetwork,
                       const PvfRequest& request, uint32_t updateUs, uint8_t antenna)
    : AnsweringCommand(0x2020, 40, owner)
{
    const QebNSIConfigParams& config = session.nsiConfig();
    putRaw32(4, streamIdNetwork);
    put32(8, request.centerFreqKHz);
    put32(12, request.spanKHz);
    put32(16, updateUs);
    put16(20, static_cast<uint16_t>(request.nPoints));
    put8(22, config.pvfByte22);
    put8(23, static_cast<uint8_t>(request.referenceAmplitude));
    put16(24, request.presetSelect ? config.pvfWord24Alt : config.pvfWord24);
    put8(26, request.modeFlag80 ? 0x80 : (request.modeFlag20 ? 0x20 : 0));
    put8(27, request.triggerMode ? 1 : 0);
    put32(28, triggerWord(request.triggerValue));
    put8(32, antenna);
}

void PvfOpenCmd::responseHandler(CommandContext& session, const uint8_t* r, uint16_t length)
{
    if (!hasBytes(session, length, 22))
        return;
    answer_->word6 = r[6];
    answer_->value12 = NsiBytes::getU32(r + 12);
    answer_->value16 = NsiBytes::getU32(r + 16);
    answer_->points = NsiBytes::getU16(r + 20);
    answer_->received = true;
}

} // namespace qeb
