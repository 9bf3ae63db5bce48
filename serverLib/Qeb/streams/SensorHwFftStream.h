#pragma once

#include "serverLib/Qeb/streams/SensorQebStream.h"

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
    HwFftSubType subType_ = HWFFT_SUBTYPE_0; // the FFT variant asked for
    uint16_t responseWord6_ = 0;            // u16 at +6 of the open answer
};

} // namespace qeb
