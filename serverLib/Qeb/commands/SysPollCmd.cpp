#include "serverLib/Qeb/commands/SysPollCmd.h"

#include "serverLib/Qeb/wire/NsiBytes.h"
#include "serverLib/Qeb/commands/CommandContext.h"
#include "serverLib/Qeb/SensorStatus.h"
#include <cstring>

namespace qeb {

SysPollCmd::SysPollCmd() : SensorCommand(0x0000, 4) {}

void SysPollCmd::responseHandler(CommandContext& session, const uint8_t* r, uint16_t length)
{
    if (!hasBytes(session, length, 43))
        return;
    SensorStatus& s = session.status();
    s.uptimeSecs = NsiBytes::getU32(r + 32);
    s.cpuPercent = r[40];
    s.memPercent = r[41];
    s.smcPercent = r[42];
    if (waiting) {
        std::memcpy(s.mac, r + 6, 6);
        s.pollValue12 = NsiBytes::getU32(r + 12);
        s.pollValue20 = NsiBytes::getU32(r + 20);
        s.pollValue24 = NsiBytes::getU32(r + 24);
    } else {
        session.logLinkStatistics(s);
    }
}

} // namespace qeb
