#pragma once

#include "serverLib/Qeb/commands/StreamOpenAnswer.h"
#include "serverLib/Qeb/streams/SensorQebStream.h"

#include <memory>

namespace qeb {

// Power versus frequency of a monitored band.
class SensorPvfStream : public SensorQebStream {
public:
    SensorPvfStream(StreamContext* session, QebStreamRequest* request, uint32_t streamId, SensorMonitoredBand* band);
    void open() override;
    StreamRecordParser::Result parseRecord(uint16_t type, std::span<const uint8_t> record,
                                           std::shared_ptr<StreamMsg>& out,
                                           StreamRecordParser::ExtraRecords& extras) override;
    bool resumeStream() override;
private:
    void takeGrant(); // the answer's values into the records' context

    std::shared_ptr<const StreamOpenAnswer> granted_; // the open's answer, once sent
    uint32_t triggerMode_ = 0;       // non-zero: triggered
    uint32_t centerFreqKHz_ = 0;     // centre, as granted
    uint32_t spanKHz_ = 0;           // span, as granted
    uint32_t nPoints_ = 0;           // points, as granted
    int8_t referenceAmplitude_ = 0;  // reference level, dBm
    uint8_t modeFlag20_ = 0;         // option flag 0x20
    uint8_t presetSelect_ = 0;       // preset choice
    uint8_t modeFlag80_ = 0;         // option flag 0x80
    int16_t triggerValue128_ = 0;    // trigger level x 128
    uint8_t responseByte6_ = 0;      // byte 6 of the open answer
};

} // namespace qeb
