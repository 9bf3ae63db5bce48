/*
 * Builds the request that opens a snapshot-buffer stream from the caller's capture, trigger and
 * antenna settings.
 */
#include "serverLib/Qeb/commands/SnapshotBufferCmd.h"

#include "common/NsiSnapshot.h"
#include "serverLib/Qeb/wire/NsiBytes.h"
#include "serverLib/Qeb/commands/TriggerWord.h"

namespace qeb {

SnapshotBufferCmd::SnapshotBufferCmd(QebBaseRequest* owner, uint32_t streamIdNetwork,
                                     const SnapshotBufferRequest& request, uint8_t antenna)
    : SensorCommand(NsiSnapshot::type, NsiSnapshot::length, owner)
{
    using S = NsiSnapshot;
    putRaw32(S::streamId, streamIdNetwork);
    put32(S::centreKHz, request.centerFreqKHz);
    put32(S::captureUs, request.sweepUsecs);
    put8(S::gain, static_cast<uint8_t>(request.referenceAmplitude));
    // Modes 0, 2 and 3 are sent as they are and anything else becomes 0, so 1 goes out as 0. The
    // test runs on the full 32 bits, before narrowing: 258 gives 0, not 2.
    const uint32_t mode = request.triggerMode;
    put8(S::triggerMode, (mode == 0 || mode == 2 || mode == 3) ? static_cast<uint8_t>(mode) : 0);
    put8(S::antenna, antenna);
    put32(S::triggerLevel, triggerWord(request.triggerValue));
    put32(S::triggerDelayUs, request.triggerDelayUsecs);
}

} // namespace qeb
