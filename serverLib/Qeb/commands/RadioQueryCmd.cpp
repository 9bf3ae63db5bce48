#include "serverLib/Qeb/commands/RadioQueryCmd.h"

#include "serverLib/Qeb/wire/NsiBytes.h"
#include "serverLib/Qeb/commands/CommandContext.h"
#include "serverLib/Qeb/session/QebLog.h"
#include "serverLib/Qeb/SensorStatus.h"

namespace qeb {

RadioQueryCmd::RadioQueryCmd() : SensorCommand(0x2010, 4) {}

void RadioQueryCmd::responseHandler(CommandContext& session, const uint8_t* r, uint16_t length)
{
    if (length < 15) {
        hasBytes(session, length, 15);
        return;
    }
    const size_t offset = r[12];
    const size_t count = r[13];
    const size_t size = r[14];
    // Records smaller than the fields read would be read past their end.
    if (count == 0 || size < minRecordBytes || length < offset + size * count) {
        QebLog::write(&session.sensorLog(), QEB_ERROR, 0xF80D0000, L"Malformed %ls Command response", L"RadioInfo");
        return;
    }
    session.status().radioVersion = NsiBytes::getU32(r + 8);
    session.setDefaultDwellMs(25);
    session.setHardwareBands({r + offset, size * count}, size, session.nsiVersion() < 0x01000002);
}

} // namespace qeb
