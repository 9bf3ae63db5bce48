#pragma once

#include "serverLib/Qeb/ChannelMap.h"
#include "serverLib/Qeb/streams/SensorQebStream.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace qeb {

// Air quality of a monitored band; holds the band's channels, which its records refer to.
class SensorAqStream : public SensorQebStream, public ChannelMap {
public:
    SensorAqStream(StreamContext* session, QebStreamRequest* request, uint32_t streamId, SensorMonitoredBand* band);
    void open() override;
    StreamRecordParser::Result parseRecord(uint16_t type, std::span<const uint8_t> record,
                                           std::shared_ptr<StreamMsg>& out,
                                           StreamRecordParser::ExtraRecords& extras) override;

private:
    void takeGrant(); // the granted field mask, if the answer gave one, into the records' context

    std::shared_ptr<const std::optional<uint32_t>> granted_; // the open's answer, once sent
    uint32_t fieldMask_ = 0; // the measurements asked for, then as granted
};

} // namespace qeb
