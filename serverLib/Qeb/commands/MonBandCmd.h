#pragma once

#include "serverLib/Qeb/session/SensorCommand.h"
#include "serverLib/Qeb/session/SensorMonitoredBand.h"

#include <cstdint>
#include <optional>

namespace qeb {

// MonitorBand (0x2011): starts monitoring a band on a master.
// What the sensor granted for the band; the band applies it once its sender has it.
struct BandGrant {
    uint32_t centreKHz = 0;
    uint32_t spanKHz = 0;
    uint32_t dwellMs = 0;
    uint16_t points = 0;    // never 0
    uint8_t usage = 0;      // radio usage in percent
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
