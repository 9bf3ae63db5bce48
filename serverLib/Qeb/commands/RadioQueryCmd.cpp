/*
 * Asks the sensor for its radio information and, once the reply's entry table has been checked,
 * hands chip version, dwell default and bands to the session.
 */
#include "serverLib/Qeb/commands/RadioQueryCmd.h"

#include "serverLib/Qeb/wire/NsiBytes.h"
#include "serverLib/Qeb/commands/CommandContext.h"
#include "serverLib/Qeb/session/QebLog.h"
#include "serverLib/Qeb/SensorStatus.h"
#include "common/NsiRadioInfo.h"

namespace qeb {

RadioQueryCmd::RadioQueryCmd() : SensorCommand(NsiRadioInfo::type, 4) {}

void RadioQueryCmd::responseHandler(CommandContext& session, const uint8_t* r, uint16_t length)
{
    using R = NsiRadioInfo;
    if (length < R::entrySize + 1) {
        // Called for its handling of a short reply; the result is already known.
        hasBytes(session, length, R::entrySize + 1);
        return;
    }
    // The table is described by three single bytes, so its end is at most 255 + 255 * 255 = 65280.
    // With offset 12, size 16 and count 3, the reply needs 60 bytes.
    const size_t offset = r[R::entriesAt];
    const size_t count = r[R::entryCount];
    const size_t size = r[R::entrySize];
    // Records smaller than the fields read would be read past their end.
    if (count == 0 || size < R::Entry::minBytes || length < offset + size * count) {
        QebLog::write(&session.sensorLog(), QEB_ERROR, 0xF80D0000, L"Malformed %ls Command response", L"RadioInfo");
        return;
    }
    session.status().radioVersion = NsiBytes::getU32(r + R::chipVersion);
    session.setDefaultDwellMs(25);
    // The span points into the reply record itself, so it is valid only as long as that record.
    session.setHardwareBands({r + offset, size * count}, size, session.nsiVersion() < 0x01000002);
}

} // namespace qeb
