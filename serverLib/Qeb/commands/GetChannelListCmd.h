#pragma once

#include "serverLib/Qeb/SensorCommand.h"
#include <utility>
#include <vector>

#include <cstdint>

namespace qeb {

// TemplateList (0x2024): the channel list the sensor uses for a template.
class GetChannelListCmd : public SensorCommand {
public:
    using Pairs = std::vector<std::pair<uint32_t, uint32_t>>; // (left kHz, right kHz)

    GetChannelListCmd(uint32_t templateId, Pairs* pairs);
    void responseHandler(SensorQebImpl& session, const uint8_t* record, uint16_t length) override;

private:
    Pairs* pairs_;
};

} // namespace qeb
