#include "serverLib/Qeb/commands/SnapshotBufferCmd.h"

#include "serverLib/Qeb/wire/NsiBytes.h"
#include "serverLib/Qeb/commands/TriggerWord.h"

namespace qeb {

SnapshotBufferCmd::SnapshotBufferCmd(QebBaseRequest* owner, uint32_t streamIdNetwork,
                                     const SnapshotBufferRequest& request, uint8_t antenna)
    : SensorCommand(0x201F, 28, owner)
{
    putRaw32(4, streamIdNetwork);
    put32(8, request.centerFreqKHz);
    put32(12, request.sweepUsecs);
    put8(16, static_cast<uint8_t>(request.referenceAmplitude));
    const uint32_t mode = request.triggerMode;
    put8(17, (mode == 0 || mode == 2 || mode == 3) ? static_cast<uint8_t>(mode) : 0);
    put8(18, antenna);
    put32(20, triggerWord(request.triggerValue));
    put32(24, request.triggerDelayUsecs);
}

} // namespace qeb
