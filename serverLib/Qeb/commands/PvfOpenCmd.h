/*
 * Declares the command that requests a power-versus-frequency stream and keeps the sensor's reply
 * as a StreamOpenAnswer.
 */
#pragma once

#include "serverLib/Qeb/session/SensorCommand.h"
#include "serverLib/Qeb/PvfRequest.h"
#include "serverLib/Qeb/commands/StreamOpenAnswer.h"

#include <cstdint>

namespace qeb {

// PVF (0x2020): opens a power-versus-frequency stream.
class PvfOpenCmd : public AnsweringCommand<StreamOpenAnswer> {
public:
    PvfOpenCmd(CommandContext& session, QebBaseRequest* owner, uint32_t streamIdNetwork, const PvfRequest& request,
               uint32_t updateUs, uint8_t antenna);
    // Fills the answer only when the reply is long enough for its last field.
    void responseHandler(CommandContext& session, const uint8_t* record, uint16_t length) override;
};

} // namespace qeb
