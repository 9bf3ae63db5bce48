#pragma once

#include "serverLib/Qeb/session/SensorCommand.h"
#include <utility>
#include <vector>

#include <cstdint>

namespace qeb {

// TemplateList (0x2024): the channel list the sensor uses for a template.
using ChannelPairs = std::vector<std::pair<uint32_t, uint32_t>>; // (left kHz, right kHz)

class GetChannelListCmd : public AnsweringCommand<ChannelPairs> {
public:
    using Pairs = ChannelPairs;

    explicit GetChannelListCmd(uint32_t templateId);
    void responseHandler(CommandContext& session, const uint8_t* record, uint16_t length) override;
};

} // namespace qeb
