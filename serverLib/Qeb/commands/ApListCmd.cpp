/*
 * Asks for the sensor's network list with a bare 4-byte record, then cuts the answer into
 * equal-sized records and hands each to the session as type 0x4202.
 */
#include "serverLib/Qeb/commands/ApListCmd.h"

#include "serverLib/Qeb/wire/NsiBytes.h"
#include "serverLib/Qeb/commands/CommandContext.h"
#include "serverLib/Qeb/session/QebLog.h"

namespace qeb {

ApListCmd::ApListCmd(QebBaseRequest* owner) : SensorCommand(0x4005, 4, owner) {}

void ApListCmd::responseHandler(CommandContext& session, const uint8_t* r, uint16_t length)
{
    if (!hasBytes(session, length, 9))
        return;
    const size_t size = r[8];
    size_t offset = r[6];
    // A record size of 0 would never advance.
    if (size == 0) {
        QebLog::write(&session.sensorLog(), QEB_ERROR, 0xF80D0000, L"Malformed %ls Command response", L"APList");
        return;
    }
    // A trailing partial record is dropped: with offset 12, size 40 and length 100, the records at
    // 12 and 52 go out and 92 ends the loop.
    while (offset + size <= length) {
        if (!session.dispatchStreamData(0x4202, {r + offset, size}))
            return;
        offset += size;
    }
}

} // namespace qeb
