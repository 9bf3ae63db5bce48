#pragma once

#include "serverLib/Qeb/session/SensorCommand.h"
#include "serverLib/Qeb/session/SensorMonitoredBand.h"

#include <cstdint>
#include <optional>

namespace qeb {

// MonitorBand (0x2011): starts monitoring a band on a master.
// What the sensor granted for the band; the band applies it once its sender has it.
struct BandGrant {
    uint32_t centreKHz = 0; // u32 at +12
    uint32_t spanKHz = 0;   // u32 at +16
    uint32_t dwellMs = 0;   // u32 at +20, in microseconds, over 1000
    uint16_t points = 0;    // u16 at +24, never 0
    uint8_t usage = 0;      // radio usage in percent, byte at +6
};

// The answer is the grant, given only when the response names the band and can be shown.
class MonBandCmd : public AnsweringCommand<std::optional<BandGrant>> {
public:
    MonBandCmd(CommandContext& session, SensorMonitoredBand& band);
    void responseHandler(CommandContext& session, const uint8_t* record, uint16_t length) override;

private:
    uint32_t bandIdNetwork_; // the band's stream id as the record carries it
};

} // namespace qeb
