#pragma once

#include "serverLib/Qeb/session/SensorCommand.h"

#include <cstdint>

namespace qeb {

// APList (0x4005): the known networks, delivered as BSS stream records.
class ApListCmd : public SensorCommand {
public:
    explicit ApListCmd(QebBaseRequest* owner);
    void responseHandler(CommandContext& session, const uint8_t* record, uint16_t length) override;
};

} // namespace qeb
