#pragma once

#include "serverLib/Qeb/session/SensorCommand.h"
#include "serverLib/Qeb/ChannelMap.h"

#include <cstdint>
#include <optional>

namespace qeb {

// AQ (0x2015): opens an air-quality stream of a band.
// The answer is the field mask the sensor granted, when its response carries one.
class AqOpenCmd : public AnsweringCommand<std::optional<uint32_t>> {
public:
    // channels may be null.
    AqOpenCmd(QebBaseRequest* owner, uint32_t bandIdNetwork, uint32_t streamIdNetwork, uint32_t fieldMask,
              const ChannelMap* channels, uint32_t nsiVersion);
    void responseHandler(CommandContext& session, const uint8_t* record, uint16_t length) override;

    static uint16_t lengthFor(const ChannelMap* channels);
};

} // namespace qeb
