/*
 * Polls the sensor for system information and copies the reply into the session's status. Load
 * figures are refreshed by each complete reply; identity and version fields only when waiting is
 * set.
 */
#include "serverLib/Qeb/commands/SysPollCmd.h"

#include "common/NsiPoll.h"
#include "serverLib/Qeb/wire/NsiBytes.h"
#include "serverLib/Qeb/commands/CommandContext.h"
#include "serverLib/Qeb/SensorStatus.h"
#include <cstring>

namespace qeb {

SysPollCmd::SysPollCmd() : SensorCommand(NsiPoll::type, NsiPoll::length) {}

void SysPollCmd::responseHandler(CommandContext& session, const uint8_t* r, uint16_t length)
{
    using A = NsiPoll::Answer;
    // Checked before anything is stored, so a short reply leaves the previous status whole.
    if (!hasBytes(session, length, A::schedFreePercent + 1))
        return;
    SensorStatus& s = session.status();
    s.uptimeSecs = NsiBytes::getU32(r + A::uptimeSecs);
    s.cpuPercent = r[A::cpuPercent];
    s.memPercent = r[A::memPercent];
    // Stored unchanged: this is the free share, not the used one.
    s.smcPercent = r[A::schedFreePercent];
    if (waiting) {
        std::memcpy(s.mac, r + A::mac, 6);
        s.pollValue12 = NsiBytes::getU32(r + A::hardwareVersion);
        s.pollValue20 = NsiBytes::getU32(r + A::versionMin);
        s.pollValue24 = NsiBytes::getU32(r + A::versionMax);
    } else {
        // Logged after the new figures are in place.
        session.logLinkStatistics(s);
    }
}

} // namespace qeb
