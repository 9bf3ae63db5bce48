#pragma once

#include "serverLib/Qeb/commands/StreamOpenAnswer.h"
#include "serverLib/Qeb/streams/SensorQebStream.h"

#include <memory>

namespace qeb {

// Hardware FFT sweeps of a monitored band.
class SensorHwFftStream : public SensorQebStream {
public:
    SensorHwFftStream(StreamContext* session, QebStreamRequest* request, uint32_t streamId, SensorMonitoredBand* band);
    void open() override;
    StreamRecordParser::Result parseRecord(uint16_t type, std::span<const uint8_t> record,
                                           std::shared_ptr<StreamMsg>& out,
                                           StreamRecordParser::ExtraRecords& extras) override;

private:
    void takeGrant(); // the answer's values into the records' context

    std::shared_ptr<const StreamOpenAnswer> granted_; // the open's answer, once sent
    HwFftSubType subType_ = HWFFT_SUBTYPE_0; // the FFT variant asked for
    uint16_t responseWord6_ = 0;            // u16 at +6 of the open answer
};

} // namespace qeb
