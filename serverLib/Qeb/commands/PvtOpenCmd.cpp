#include "serverLib/Qeb/commands/PvtOpenCmd.h"

#include "serverLib/Qeb/wire/NsiBytes.h"
#include "serverLib/Qeb/commands/CommandContext.h"
#include "serverLib/Qeb/QebNSIConfigParams.h"
#include "serverLib/Qeb/commands/TriggerWord.h"

namespace qeb {

PvtOpenCmd::PvtOpenCmd(CommandContext& session, QebBaseRequest* owner, uint32_t streamIdNetwork,
                       const PvtRequest& request, uint32_t updateUs, uint8_t antenna)
    : AnsweringCommand(0x2021, 44, owner)
{
    putRaw32(4, streamIdNetwork);
    put32(8, request.centerFreqKHz);
    put32(12, request.sweepUsecs);
    put32(16, updateUs);
    put32(20, request.resolutionHz);
    put16(24, static_cast<uint16_t>(request.nPoints));
    put8(26, session.nsiConfig().pvtByte26);
    put8(27, static_cast<uint8_t>(request.referenceAmplitude));
    put16(28, session.nsiConfig().pvtWord28);
    put8(30, request.modeFlag80 ? 0x80 : 0);
    put8(31, request.triggerMode ? 1 : 0);
    put32(32, triggerWord(request.triggerValue));
    put32(36, request.triggerDelay);
    put8(40, antenna);
}

void PvtOpenCmd::responseHandler(CommandContext& session, const uint8_t* r, uint16_t length)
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
