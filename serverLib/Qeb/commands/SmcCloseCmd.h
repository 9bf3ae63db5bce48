#pragma once

#include "serverLib/Qeb/session/SensorCommand.h"

#include <cstdint>

namespace qeb {

// CloseStream (0x2012): closes a stream or a monitored band.
class SmcCloseCmd : public SensorCommand {
public:
    SmcCloseCmd(QebBaseRequest* owner, uint32_t streamIdNetwork);
    void responseHandler(CommandContext& session, const uint8_t* record, uint16_t length) override;

private:
    uint32_t streamIdNetwork_;
};

} // namespace qeb
