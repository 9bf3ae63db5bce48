/*
 * Opens a hardware FFT stream for the range between two edges and keeps the bin count, centre and
 * span that the answer reports.
 */
#include "serverLib/Qeb/commands/HwFftOpenCmd.h"

#include "serverLib/Qeb/wire/NsiBytes.h"
#include "common/NsiHwFft.h"

namespace qeb {

HwFftOpenCmd::HwFftOpenCmd(QebBaseRequest* owner, uint32_t bandIdNetwork, uint32_t streamIdNetwork,
                           uint32_t leftKHz, uint32_t rightKHz, uint8_t subType, uint8_t byte21)
    : AnsweringCommand(NsiHwFft::type, NsiHwFft::length, owner)
{
    using F = NsiHwFft;
    putRaw32(F::bandId, bandIdNetwork);
    putRaw32(F::streamId, streamIdNetwork);
    // The record wants centre and span instead of edges: 2400000 to 2480000 becomes centre 2440000
    // and span 80000.
    put32(F::centreKHz, (leftKHz + rightKHz) / 2);
    put32(F::spanKHz, rightKHz - leftKHz);
    put8(F::form, subType);
    put8(F::average, byte21);
}

void HwFftOpenCmd::responseHandler(CommandContext& session, const uint8_t* r, uint16_t length)
{
    using A = NsiHwFft::Answer;
    if (!hasBytes(session, length, A::length))
        return;
    answer_->word6 = NsiBytes::getU16(r + A::bins);
    answer_->value12 = NsiBytes::getU32(r + A::centreKHz);
    answer_->value16 = NsiBytes::getU32(r + A::spanKHz);
    // Set only once the answer was long enough and its values are stored, so a caller can tell
    // them from untouched ones.
    answer_->received = true;
}

} // namespace qeb
