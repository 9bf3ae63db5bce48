#pragma once

#include "serverLib/Qeb/session/SensorCommand.h"

#include <cstdint>

namespace qeb {

// PltfrmInfo (0x1017): platform description and versions.
class PltInfoCmd : public SensorCommand {
public:
    PltInfoCmd();
    void responseHandler(CommandContext& session, const uint8_t* record, uint16_t length) override;
};

} // namespace qeb
