/*
 * Declares the command that requests a power-versus-time stream and keeps the sensor's reply as a
 * StreamOpenAnswer.
 */
#pragma once

#include "serverLib/Qeb/session/SensorCommand.h"
#include "serverLib/Qeb/PvtRequest.h"
#include "serverLib/Qeb/commands/StreamOpenAnswer.h"

#include <cstdint>

namespace qeb {

// PVT (0x2021): opens a power-versus-time stream.
class PvtOpenCmd : public AnsweringCommand<StreamOpenAnswer> {
public:
    PvtOpenCmd(CommandContext& session, QebBaseRequest* owner, uint32_t streamIdNetwork, const PvtRequest& request,
               uint32_t updateUs, uint8_t antenna);
    // Leaves the answer as it was when the reply is too short.
    void responseHandler(CommandContext& session, const uint8_t* record, uint16_t length) override;
};

} // namespace qeb
