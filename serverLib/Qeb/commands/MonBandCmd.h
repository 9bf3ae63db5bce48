#pragma once

#include "serverLib/Qeb/SensorCommand.h"
#include "serverLib/Qeb/SensorMonitoredBand.h"

#include <cstdint>

namespace qeb {

// MonitorBand (0x2011): starts monitoring a band on a master.
class MonBandCmd : public SensorCommand {
public:
    MonBandCmd(SensorQebImpl& session, SensorMonitoredBand& band);
    void responseHandler(SensorQebImpl& session, const uint8_t* record, uint16_t length) override;

private:
    SensorMonitoredBand& band_;
};

} // namespace qeb
