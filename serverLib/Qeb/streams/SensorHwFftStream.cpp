/*
 * Opens a hardware FFT stream over the band's edges and parses its sweeps with the values the
 * sensor granted. The answer object is shared between open() and parseRecord(): whichever needs it
 * first copies it into the parsing context through takeGrant().
 */
#include "serverLib/Qeb/streams/SensorHwFftStream.h"

#include "serverLib/Qeb/HardwareFftRequest.h"
#include "serverLib/Qeb/session/SensorMonitoredBand.h"
#include "serverLib/Qeb/QebNSIConfigParams.h"
#include "serverLib/Qeb/session/StreamContext.h"
#include "serverLib/Qeb/commands/HwFftOpenCmd.h"
#include "serverLib/Qeb/commands/StreamOpenAnswer.h"

namespace qeb {

SensorHwFftStream::SensorHwFftStream(StreamContext* session, QebStreamRequest* request, uint32_t streamId,
                                     SensorMonitoredBand* band)
    : SensorQebStream(session, request, streamId, band),
      subType_(static_cast<HardwareFftRequest*>(request)->subType)
{
}

void SensorHwFftStream::open()
{
    // Other variants are not asked for, and not reported either.
    if (subType_ < HWFFT_SUBTYPE_0 || subType_ > 4)
        return;
    // The command carries both the band's stream id and this stream's own, already in network
    // order.
    auto command = std::make_unique<HwFftOpenCmd>(request_, band->streamIdNetwork, streamIdNetwork,
                                                  band->getLeftBandEdgeKHz(), band->getRightBandEdgeKHz(),
                                                  static_cast<uint8_t>(subType_), session->nsiConfig().hwFftByte21);
    // Taken before the command is moved away, and before sending, so that parseRecord() can find
    // the answer while open() is still waiting.
    granted_ = command->answer();
    // A successful send is not enough: without a received answer the granted values mean nothing,
    // and the state stays short of OPEN.
    if (!session->sendCommand(std::move(command), true) || !granted_->received)
        return;
    responseWord6_ = granted_->word6;
    takeGrant();
    state = OPEN;
}

void SensorHwFftStream::takeGrant()
{
    // The subtype comes from the request, the two parameters from the answer; the parser needs all
    // three.
    ctx_.hwFftSubType = subType_;
    ctx_.hwFftParam1 = granted_->value12;
    ctx_.hwFftParam2 = granted_->value16;
}

StreamRecordParser::Result SensorHwFftStream::parseRecord(uint16_t, std::span<const uint8_t> record,
                                                          std::shared_ptr<StreamMsg>& out,
                                                          StreamRecordParser::ExtraRecords&)
{
    // Sweeps may follow the open's answer before open() has taken it over.
    if (state != OPEN && granted_ && granted_->received)
        takeGrant();
    out = StreamRecordParser::parseHwFft(ctx_, record);
    return out ? StreamRecordParser::Result::Parsed : StreamRecordParser::Result::Rejected;
}

} // namespace qeb
