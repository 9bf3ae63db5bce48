#include "serverLib/Qeb/commands/RadioQueryCmd.h"

#include "serverLib/Qeb/wire/NsiBytes.h"
#include "serverLib/Qeb/session/SensorQebImpl.h"
#include "serverLib/Qeb/session/QebLog.h"
#include "serverLib/Qeb/session/SensorRadioBand.h"
#include "serverLib/Qeb/SensorStatus.h"
#include <memory>
#include <vector>

namespace qeb {

RadioQueryCmd::RadioQueryCmd() : SensorCommand(0x2010, 4) {}

void RadioQueryCmd::responseHandler(SensorQebImpl& session, const uint8_t* r, uint16_t length)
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
    session.defaultDwellMs = 25;
    const bool old = session.nsiVersion() < 0x01000002;
    std::vector<std::unique_ptr<SensorRadioBand>> bands;
    for (size_t i = 0; i < count; ++i)
        bands.push_back(SensorRadioBand::fromRadioInfo(&session, r + offset + i * size, size, old));
    session.setHardwareBands(std::move(bands));
}

} // namespace qeb
