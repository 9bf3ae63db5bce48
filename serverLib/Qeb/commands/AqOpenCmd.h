#pragma once

#include "serverLib/Qeb/SensorCommand.h"
#include "serverLib/Qeb/ChannelMap.h"

#include <cstdint>

namespace qeb {

// AQ (0x2015): opens an air-quality stream of a band.
class AqOpenCmd : public SensorCommand {
public:
    // channels may be null. fieldMask receives the sensor's granted mask.
    AqOpenCmd(QebBaseRequest* owner, uint32_t bandIdNetwork, uint32_t streamIdNetwork, uint32_t fieldMask,
              const ChannelMap* channels, uint32_t nsiVersion, uint32_t* grantedMask);
    void responseHandler(SensorQebImpl& session, const uint8_t* record, uint16_t length) override;

    static uint16_t lengthFor(const ChannelMap* channels);

private:
    uint32_t* grantedMask_;
};

} // namespace qeb
