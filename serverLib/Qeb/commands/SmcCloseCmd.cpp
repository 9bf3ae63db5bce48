/*
 * Builds the request that closes a stream and passes the sensor's reply on to the session.
 */
#include "serverLib/Qeb/commands/SmcCloseCmd.h"

#include "serverLib/Qeb/wire/NsiBytes.h"
#include "serverLib/Qeb/commands/CommandContext.h"

namespace qeb {

SmcCloseCmd::SmcCloseCmd(QebBaseRequest* owner, uint32_t streamIdNetwork)
    : SensorCommand(0x2012, 8, owner), streamIdNetwork_(streamIdNetwork)
{
    putRaw32(4, streamIdNetwork);
}

void SmcCloseCmd::responseHandler(CommandContext& session, const uint8_t* r, uint16_t length)
{
    // The id kept from construction tells the session which stream the reply concerns.
    session.closeStreams(streamIdNetwork_, length, r);
}

} // namespace qeb
