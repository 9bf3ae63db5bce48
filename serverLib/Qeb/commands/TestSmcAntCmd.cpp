/*
 * Asks the sensor to test its external antenna and judges the signal difference it reports. A poor
 * result is logged and raised as an event; a good one is only logged.
 */
#include "serverLib/Qeb/commands/TestSmcAntCmd.h"

#include "serverLib/Qeb/wire/NsiBytes.h"
#include "serverLib/Qeb/commands/CommandContext.h"
#include "serverLib/Qeb/QebBaseRequest.h"
#include "serverLib/Qeb/session/QebLog.h"

namespace qeb {

TestSmcAntCmd::TestSmcAntCmd(QebBaseRequest* owner) : SensorCommand(0x201D, 20, owner)
{
    put32(4, 2450000);
    put32(8, 100000);
    put32(12, 1000000);
    put8(16, 3);
}

void TestSmcAntCmd::responseHandler(CommandContext& session, const uint8_t* r, uint16_t length)
{
    // Eight bytes reach just past the 16-bit result at offset 6.
    if (!hasBytes(session, length, 8))
        return;
    const uint16_t raw = NsiBytes::getU16(r + 6);
    // Signed, in steps of 1/128, so the limit of -1280 below means -10.00. For example, 0xFA00 is
    // -1536, or -12.00, and warns; 0xFB00 is exactly -10.00 and passes.
    const int16_t value = static_cast<int16_t>(raw);
    // The event goes to the request that owns the command, or to the session's callback when there
    // is none.
    QebCallback* target = owner ? static_cast<QebCallback*>(owner) : session.sessionCallback();
    // Must be tested first: as a number this marker is 32767 and would pass as a very good result.
    if (raw == 0x7FFF) {
        QebLog::write(&session.sensorLog(), QEB_WARNING, 0x60010000,
                      L"Using disconnected external antenna, no signal detected");
        session.raiseEvent(target, QEB_WARNING, 0x60010000);
    } else if (value < -1280) {
        QebLog::write(&session.sensorLog(), QEB_WARNING, 0x60010000,
                      L"Using disconnected external antenna, delta=%.2f (0x%04x)", value / 128.0,
                      static_cast<unsigned>(raw));
        session.raiseEvent(target, QEB_WARNING, 0x60010000);
    } else {
        QebLog::write(&session.sensorLog(), QEB_INFO, 0x60000003,
                      L"External antenna passed connection test, delta=%.2f (0x%04x)", value / 128.0,
                      static_cast<unsigned>(raw));
    }
}

} // namespace qeb
