#include "serverLib/Qeb/commands/HwFftOpenCmd.h"

#include "serverLib/Qeb/wire/NsiBytes.h"

namespace qeb {

HwFftOpenCmd::HwFftOpenCmd(QebBaseRequest* owner, uint32_t bandIdNetwork, uint32_t streamIdNetwork,
                           uint32_t leftKHz, uint32_t rightKHz, uint8_t subType, uint8_t byte21)
    : AnsweringCommand(0x2013, 24, owner)
{
    putRaw32(4, bandIdNetwork);
    putRaw32(8, streamIdNetwork);
    put32(12, (leftKHz + rightKHz) / 2);
    put32(16, rightKHz - leftKHz);
    put8(20, subType);
    put8(21, byte21);
}

void HwFftOpenCmd::responseHandler(CommandContext& session, const uint8_t* r, uint16_t length)
{
    if (!hasBytes(session, length, 20))
        return;
    answer_->word6 = NsiBytes::getU16(r + 6);
    answer_->value12 = NsiBytes::getU32(r + 12);
    answer_->value16 = NsiBytes::getU32(r + 16);
    answer_->received = true;
}

} // namespace qeb
