#pragma once

#include "serverLib/Qeb/streams/SensorQebStream.h"

namespace qeb {

// The level of one transmitter; stream id 0 follows a Wi-Fi device through the 802.11 stream.
class SensorGeigerStream : public SensorQebStream {
public:
    SensorGeigerStream(StreamContext* session, QebStreamRequest* request, uint32_t streamId, SensorMonitoredBand* band);
    void open() override;
    StreamRecordParser::Result parseRecord(uint16_t type, std::span<const uint8_t> record,
                                           std::shared_ptr<StreamMsg>& out,
                                           StreamRecordParser::ExtraRecords& extras) override;
    bool isWifiGeiger() const { return streamId == 0; }

protected:
    void closeOnSensor() override;

private:
    uint32_t targetId_ = 0;        // the transmitter followed
    uint32_t targetIdNetwork_ = 0; // the same in network order
};

} // namespace qeb
