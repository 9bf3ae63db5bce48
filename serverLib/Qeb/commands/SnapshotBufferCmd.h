/*
 * Declares the command that requests a snapshot-buffer stream from the sensor.
 */
#pragma once

#include "serverLib/Qeb/session/SensorCommand.h"
#include "serverLib/Qeb/SnapshotBufferRequest.h"

#include <cstdint>

namespace qeb {

// SnapshotBuffer (0x201F): opens a snapshot-buffer stream.
class SnapshotBufferCmd : public SensorCommand {
public:
    SnapshotBufferCmd(QebBaseRequest* owner, uint32_t streamIdNetwork, const SnapshotBufferRequest& request,
                      uint8_t antenna);
    // Deliberately empty: unlike the other stream-opening commands, this one keeps nothing from
    // the reply.
    void responseHandler(CommandContext&, const uint8_t*, uint16_t) override {}
};

} // namespace qeb
